// ShownPiece: a name's control bytes found, by UTF-8 sequence, and
// written as escapes.
#include "recordio/shown_name.h"

namespace recordio {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence text starts with (shortest form,
// no surrogate, at most U+10FFFF), with its code point; 0 when there is
// none.
std::size_t utf8_sequence(std::string_view text, char32_t& code_point) {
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

}  // namespace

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
    // A C1 control encoded in UTF-8 is escaped byte by byte: its lead
    // here, its second byte, a C1 byte alone, as the next piece.
    const bool c1 = length != 0 ? code_point <= 0x9F : value <= 0x9F;
    if (!c1) {
      as_is_ = text.substr(0, length != 0 ? length : 1);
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
