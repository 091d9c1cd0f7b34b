// The pieces of decimal_to_double's short cut, for a caller that holds M
// and n without spelling a decimal form: field decoding takes them
// straight from the bytes of the usual field.
#pragma once

#include <cstdint>

namespace recordio::detail {

// 10^0 to 10^19, every power of ten below 2^64.
inline constexpr std::uint64_t kTens[20] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

// The shifts n the short cut takes: an exact power of ten both before
// and after up to 18 trailing zeros of M are taken off.
inline constexpr int kExactShiftMin = -27;
inline constexpr int kExactShiftMax = 9;

// |M x 10^n| for 0 < M < 10^19 and kExactShiftMin <= n <= kExactShiftMax:
// the magnitude decimal_to_double gives for every form whose digits spell
// M, trailing zeros included, with that shift.
double exact_power_magnitude(std::uint64_t m, int n);

// The first r digits (1 <= r <= 8) of eight characters loaded as one
// little-endian word, combined in pairs, then quads, then halves. The
// bytes past r are not digits' business: after the subtraction they can
// only borrow upward, into bytes the shift discards.
inline std::uint64_t digit_word_value(std::uint64_t word, unsigned r) {
  std::uint64_t v = word - 0x3030303030303030u;  // '0' from every byte
  v <<= 8 * (8 - r);                             // the r digits to the top, zero digits below
  v = (v * 10u + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100u + (v >> 16)) & 0x0000FFFF0000FFFFu;
  return (v * 10000u + (v >> 32)) & 0x00000000FFFFFFFFu;
}

}  // namespace recordio::detail
