// The second fuzz target's work: the record library's field layouts, read
// from text, and its field decoders and editors, driven by fuzz input, with
// what must hold between them checked. The converter's run fixes its few
// layouts at build time and never parses one; this reaches the parser, the
// walk over groups and reversion, and every field kind on both sides.
//
// Input framing (bytes missing at the end read as 0):
//   the layout text, up to the first LF (at most kMaxLayoutText bytes
//   count);
//   then the values of a WRITE, each a kind byte (its value modulo 3:
//   integer, real, character) and its payload: 4 bytes (integer, low
//   byte first), 8 bytes (a real's bit pattern), or a length byte and
//   that many bytes (character); at most kMaxValues, up to a byte
//   kValuesEnd in place of a kind byte;
//   then one field: a byte of width, a byte of digits, and the rest the
//   field's text, decoded as each kind of field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace f05fuzz {

inline constexpr std::size_t kMaxLayoutText = 256;
inline constexpr std::size_t kMaxValues = 24;
inline constexpr std::uint8_t kValuesEnd = 0xFF;

// Empty when everything holds, else what broke, in words.
std::string check_layout_input(const std::uint8_t* data, std::size_t size);

}  // namespace f05fuzz
