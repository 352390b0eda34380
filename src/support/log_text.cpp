/*
 * Escapes text for one log line one character at a time: bytes from 0x80 up are decoded as UTF-8
 * and each code point is kept, escaped or written as hex. A byte that starts no valid sequence is
 * escaped alone, and the walk resumes at the next byte.
 */
#include "support/log_text.h"

#include <cstdint>

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex_byte(std::string& out, uint8_t byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

// The length of the valid UTF-8 sequence at `p` and its code point, or 0 when none starts there.
size_t utf8_sequence(const uint8_t* p, size_t left, uint32_t& code) {
  const uint8_t lead = p[0];
  size_t length = 0;
  uint32_t minimum = 0;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would pass
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3Fu);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points past U+10FFFF and
  // surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters that end or garble a line although they are valid text.
bool breaks_a_line(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string escape_for_log(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    const uint8_t byte = bytes[at];
    uint32_t code = byte;
    size_t length = byte < 0x80 ? 1 : utf8_sequence(bytes + at, text.size() - at, code);
    // A character is never split: with limit 4, a two-byte character at offset 3 ends at 5, so
    // "..." is written instead.
    if (at + (length ? length : 1) > limit) {
      out += "...";
      break;
    }
    if (length == 0) {
      append_hex_byte(out, byte);
      ++at;
      continue;
    }
    if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || code == 0x7F) {
      // These controls are all ASCII, so the byte is their code.
      append_hex_byte(out, byte);
    } else if (breaks_a_line(code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code >> shift) & 0xF];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}
