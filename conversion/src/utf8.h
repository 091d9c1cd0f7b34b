// Printable UTF-8, as the XYZ comment line and the JSON summary let it
// stand in a name.
#pragma once

#include <cstddef>
#include <string_view>

#include "recordio/shown_name.h"

namespace conversion {

// The length of the UTF-8 sequence of a printable character that starts
// at text[i]: 2 to 4, or 0 when none does (a byte of ASCII, a C1 control,
// a malformed, overlong or surrogate sequence, a code point past U+10FFFF,
// a character that reorders the text after it).
inline std::size_t printable_utf8_length(std::string_view text, std::size_t i) {
  char32_t code_point = 0;
  const std::size_t length = recordio::utf8_sequence(text.substr(i), code_point);
  // U+0080 to U+009F are the C1 controls; a character that reorders the
  // text after it is no printable one either.
  return length != 0 && code_point > 0x9F && !recordio::reorders(code_point) ? length : 0;
}

}  // namespace conversion
