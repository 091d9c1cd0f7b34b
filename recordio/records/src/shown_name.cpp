// ShownPiece: a name's control bytes found, by UTF-8 sequence (the
// decoder the XYZ comment line uses too), and written as escapes.
#include "recordio/shown_name.h"

namespace recordio {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_sequence(std::string_view text, char32_t& code_point) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!continuation(byte)) return 0;
    code_point = code_point << 6 | (byte & 0x3Fu);
  }
  if (code_point < smallest || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

// A name holding one of these could make a message read otherwise than it
// is: the embeddings and overrides, the isolates and the marks.
bool reorders(char32_t code_point) {
  return code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

ShownPiece::ShownPiece(std::string_view text) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  const auto value = static_cast<unsigned char>(text[0]);
  if (value >= 0x20 && value < 0x7f) {
    as_is_ = text.substr(0, 1);
    return;
  }
  if (value >= 0x80) {
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence(text, code_point);
    // A whole UTF-8 character stands as it is, unless it is a C1 control
    // or reorders the text. Those, and every byte that is no part of
    // UTF-8, are escaped a byte at a time: the lead here, the bytes after
    // it as the next pieces.
    if (length != 0 && code_point > 0x9F && !reorders(code_point)) {
      as_is_ = text.substr(0, length);
      return;
    }
  }
  escaped_ = true;
  if (text[0] == '\t') {
    escape_ = {'\\', 't'};
    size_ = 2;
  } else if (text[0] == '\n') {
    escape_ = {'\\', 'n'};
    size_ = 2;
  } else if (text[0] == '\r') {
    escape_ = {'\\', 'r'};
    size_ = 2;
  } else {
    escape_ = {'\\', 'x', kHexDigits[value >> 4], kHexDigits[value & 15]};
    size_ = 4;
  }
}

}  // namespace recordio
