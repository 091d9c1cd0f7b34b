// Printable UTF-8, as the XYZ comment line and the JSON summary let it
// stand in a name.
#pragma once

#include <cstddef>
#include <string_view>

namespace conversion {

// The length of the UTF-8 sequence of a printable character that starts
// at text[i]: 2 to 4, or 0 when none does (a byte of ASCII, a C1 control,
// a malformed, overlong or surrogate sequence, a code point past U+10FFFF).
inline std::size_t printable_utf8_length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const auto continuation = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
  const unsigned lead = at(0);
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  std::size_t length = 0;
  if (lead == 0xC2) {
    low = 0xA0;  // C2 80..C2 9F are the C1 controls
    length = 2;
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    length = 4;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!continuation(at(k))) return 0;
  }
  return length;
}

}  // namespace conversion
