// What both conversions take from the extended type: the powers of ten
// (those up to 10^27 exact and formed at compile time) and the bits of
// the doubles they make.
#pragma once

#include <array>
#include <cstdint>

#include "extended.h"

namespace recordio::detail {

using extended::Extended;


// The table powers up to 10^27, formed at compile time by the same
// products as table_power: they are exact, and taking them from here
// gives the same bits while saving the products on the common path.
inline constexpr int kExactPowerLimit = 27;

constexpr std::array<Extended, kExactPowerLimit + 1> make_exact_powers() {
  std::array<Extended, kExactPowerLimit + 1> powers{};
  for (int k = 0; k <= kExactPowerLimit; ++k) {
    powers[static_cast<std::size_t>(k)] = extended::table_power(k);
  }
  return powers;
}

inline constexpr auto kExactPowers = make_exact_powers();

// 10^k = 5^k * 2^k, checked against the integer 5^k.
constexpr bool exact_powers_are_exact() {
  std::uint64_t five_to_k = 1;
  for (int k = 0; k <= kExactPowerLimit; ++k) {
    Extended exact = extended::from_integer(five_to_k);
    exact.biased_exponent = static_cast<std::uint16_t>(exact.biased_exponent + k);
    if (kExactPowers[static_cast<std::size_t>(k)] != exact) return false;
    five_to_k *= 5;
  }
  return true;
}
static_assert(exact_powers_are_exact());

constexpr Extended power_of_ten(int k) {
  return k <= kExactPowerLimit ? kExactPowers[static_cast<std::size_t>(k)]
                               : extended::table_power(k);
}

inline constexpr std::uint64_t kSignBit = 1ull << 63;
inline constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000ull;
inline constexpr std::uint64_t kLeastNormalBits = 0x0010000000000000ull;

}  // namespace recordio::detail
