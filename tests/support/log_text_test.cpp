// Text from files made fit for one log line: control characters and bytes that are not UTF-8
// escaped, valid characters kept, long texts cut at a character.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/log_text.h"

namespace {

// Each case is checked twice: the escaped text must match the expected one, and escaping that
// result again must leave it unchanged. Backslashes pass through untouched ("backslashes stay"),
// so an escape such as "\\n" is not escaped a second time.
TEST(LogTextTest, EscapesWhatWouldBreakTheLineAndKeepsValidText) {
  using namespace std::string_view_literals;
  // The input is a string_view so that the case "a\0b"sv keeps its NUL; a plain const char* would
  // end the text at that byte.
  struct case_t {
    const char* name;
    std::string_view text;
    std::string expected;
  };
  const case_t cases[] = {
      {"plain path", "shaders/posteffects/gamma.hlsl", "shaders/posteffects/gamma.hlsl"},
      {"line breaks and tabs", "a\nb\r\tc", "a\\nb\\r\\tc"},
      {"other controls", "\x01\x1b[31m\x7f\x1f", "\\x01\\x1B[31m\\x7F\\x1F"},
      {"a NUL inside", "a\0b"sv, "a\\x00b"},
      {"valid multibyte",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"bytes that start nothing", "\xFF\xFE!", "\\xFF\\xFE!"},
      {"a lone continuation byte", "x\x80y", "x\\x80y"},
      {"a sequence cut at the end", "ok\xE6\x97", "ok\\xE6\\x97"},
      {"a sequence cut by ASCII", "\xE6\x97z", "\\xE6\\x97z"},
      {"overlong two bytes", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"the largest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a C1 next line",
       "a\xC2\x85"
       "b",
       "a\\u0085b"},
      {"the line separator",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"backslashes stay", "C:\\demo\\x41", "C:\\demo\\x41"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = escape_for_log(c.text);
    EXPECT_EQ(escaped, c.expected);
    // A second pass over the output must be a no-op, so feeding already escaped text to the log
    // changes nothing.
    EXPECT_EQ(escape_for_log(escaped), escaped) << "escaping again changes nothing";
  }
}

// The limit counts input bytes read, not output bytes written. In the "escapes count" row, limit 2
// reads two newlines, writes four bytes ("\\n\\n"), and then adds the "..." marker.
TEST(LogTextTest, LongTextsAreCutAtACharacter) {
  struct case_t {
    const char* name;
    std::string text;
    size_t limit;
    std::string expected;
  };
  // The rows with a256 pin log_text_limit to 256. Exactly 256 bytes come back whole, and a 257th
  // byte gives the 256 'a's plus "...".
  const std::string a256(256, 'a');
  // In the two multibyte rows, the two-byte character starts at byte 255 or at byte 254. At 255 it
  // would end at byte 257, past the limit, so it is dropped whole. At 254 it ends exactly at byte
  // 256 and is kept.
  const case_t cases[] = {
      {"exactly the limit", a256, log_text_limit, a256},
      {"one byte more", a256 + "b", log_text_limit, a256 + "..."},
      {"a character across the limit", std::string(255, 'a') + "\xC3\xA9", log_text_limit,
       std::string(255, 'a') + "..."},
      {"a character ending at the limit", std::string(254, 'a') + "\xC3\xA9", log_text_limit,
       std::string(254, 'a') + "\xC3\xA9"},
      {"a small limit", "abcdef", 3, "abc..."},
      {"escapes count the bytes read", "\n\n\n\n", 2, "\\n\\n..."},
      {"a megabyte", std::string(1 << 20, '\x01'), 4, "\\x01\\x01\\x01\\x01..."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_for_log(c.text, c.limit), c.expected);
  }
}

// A message made of a call, a file and the system's reason is kept whole, well past the bound of
// one quoted text; only a runaway message is cut, at its own bound and visibly.
TEST(LogTextTest, WholeMessagesKeepTheirEndAndAreCutOnlyAtTheirOwnBound) {
  // The message is longer than log_text_limit, yet escape_message_for_log must return it
  // unchanged, since a message has its own larger bound.
  const std::string graphics =
      "Unable to init graphics: D3D11CreateDevice( preferred_adapter_, preferred_adapter_ ? "
      "D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, 0, flags, 0, 0, D3D11_SDK_VERSION, &device_, "
      "&_featureLevel, &context_) failed with error: The specified device interface or feature level is not "
      "supported on this system. (887a0004)";
  ASSERT_GT(graphics.size(), log_text_limit);
  EXPECT_EQ(escape_message_for_log(graphics), graphics);
  EXPECT_EQ(escape_message_for_log(graphics + "\n"), graphics + "\\n") << "still escaped";
  // 4096 bytes are kept and 4097 are cut after 4096. This agrees with the later check that cuts
  // log_message_limit + 1 bytes back to log_message_limit.
  const std::string at_limit(4096, 'a');
  EXPECT_EQ(escape_message_for_log(at_limit), at_limit) << "4096 bytes are kept whole";
  EXPECT_EQ(escape_message_for_log(at_limit + "b"), at_limit + "...");
  const std::string runaway(log_message_limit + 1, 'a');
  EXPECT_EQ(escape_message_for_log(runaway), std::string(log_message_limit, 'a') + "...");
  // With log_text_limit at 256, this asks for at least 2048 bytes, enough for eight quoted texts
  // in one message.
  EXPECT_GE(log_message_limit, 8 * log_text_limit) << "room for several quoted texts";
}

}  // namespace
