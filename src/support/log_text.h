#pragma once
// Text read from a file (a name, a path, a parser's excerpt, an error that quotes either), made fit
// for one log line: cut to a bounded length and with every byte that could break or garble the line
// written as an escape.

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the text kept before the cut; a path or a line of a file fits.
inline constexpr size_t log_text_limit = 256;
// Bytes kept of a whole message made of several such texts (an error that names a call, a file and
// the system's reason): far more than any message the program composes, so only a runaway one is
// cut, and then visibly.
inline constexpr size_t log_message_limit = 4096;

// Valid UTF-8 is kept, but control characters become "\n", "\r", "\t" or "\xHH", C1 controls and
// the Unicode line and paragraph separators "\u0085", "\u2028" and the like, and each byte that
// starts no valid UTF-8 sequence (a truncated, overlong, surrogate or out-of-range one) "\xHH".
// Longer texts are cut at a character before `limit` bytes and end in "...". Backslashes stay as they
// are, so an escaped text escapes to itself and nested messages are escaped once.
std::string escape_for_log(std::string_view text, size_t limit = log_text_limit);

// A whole message that quotes outside text, escaped and cut only at log_message_limit.
inline std::string escape_message_for_log(std::string_view text) {
  return escape_for_log(text, log_message_limit);
}
