// Decimal digits in 64-bit words, for the conversions and the field
// editors alike: the powers of ten below 2^64, the pairs "00" to "99",
// up to eight digit characters to their value at once, and a value below
// 10^8 to its eight digits at once.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace recordio {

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

// "00" to "99".
constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
inline constexpr auto kDigitPairs = make_digit_pairs();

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

}  // namespace recordio
