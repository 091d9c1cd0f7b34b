// The short cuts of both decimal conversions in pieces, for the field
// decoder and editor: the usual field goes from its bytes to M and n, and
// the usual value to a count of 10^-d units, with no decimal form or digit
// list in between. Each piece gives what the whole conversion would.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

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

// The digits that spell M: 10^19 - 1 < 2^64, so M is exact in 64 bits.
inline constexpr int kKeptDigits = 19;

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

// x / 100 for x < 10000 is (x * 5243) >> 19, and x / 10 for x < 100 is
// (x * 103) >> 10: a product and a shift that work on several lanes of
// one word at once.
inline constexpr bool lane_quotients_hold() {
  for (std::uint64_t x = 0; x < 10000; ++x) {
    if ((x * 5243u) >> 19 != x / 100u) return false;
  }
  for (std::uint64_t x = 0; x < 100; ++x) {
    if ((x * 103u) >> 10 != x / 10u) return false;
  }
  return true;
}
static_assert(lane_quotients_hold());

// c < 10^8 as its eight decimal digits, one digit value a byte, the first
// digit in the lowest byte: halves in two 32-bit lanes, then pairs in four
// 16-bit lanes, then digits in eight bytes. No lane's product reaches the
// lane above it.
inline std::uint64_t digit_bytes(std::uint64_t c) {
  assert(c < 100000000u);
  std::uint64_t v = (c / 10000u) | ((c % 10000u) << 32);
  std::uint64_t high = ((v * 5243u) >> 19) & 0x0000007F0000007Fu;
  v = high | ((v - high * 100u) << 16);
  high = ((v * 103u) >> 10) & 0x000F000F000F000Fu;
  return high | ((v - high * 10u) << 8);
}

// Eight digit values, the first in the lowest byte, as characters.
inline void store_digits(char* out, std::uint64_t digit_values) {
  const std::uint64_t characters = digit_values + 0x3030303030303030u;  // '0' to every byte
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &characters, sizeof characters);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(characters >> (8 * i));
  }
}

// x rounded to d fraction digits as a count of units of 10^-d, when the
// integer short cut of fixed_point_digits takes x (|x| about 2^-17 to
// 2^13 at d = 6, and zero): fixed_point_digits(x, d) spells the same
// number, its digits those of units without trailing zeros. The sign is
// x's, to be dropped on a zero result. taken false: the general path
// decides.
struct FixedPointUnits {
  bool taken = false;
  std::uint64_t units = 0;
};
FixedPointUnits fixed_point_units(double x, int d);

}  // namespace recordio::detail
