// The rarer shapes of a real field, read into a decimal form: the common
// shape, a coordinate file's, is decode_real.cpp's own.
#pragma once

#include <cstdint>
#include <string_view>

#include "recordio/decode.h"

namespace recordio::detail {

// The form of a real field of any shape other than the common one, as
// normalize_real_field gives it.
Decoded<DecimalForm> other_form(std::string_view field, std::uint32_t digits);

}  // namespace recordio::detail
