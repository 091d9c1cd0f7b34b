// The powers of ten of both conversions: the table of 10^(2^i) in the
// extended type, written out so that each entry can be checked, the
// powers formed from it, those up to 10^27 exact and formed at compile
// time; and the bits of the doubles the conversions make.
#pragma once

#include <array>
#include <cstdint>

#include "extended.h"

namespace recordio::extended {

// Entry i is 10^(2^i), the extended value nearest to the exact power. To
// check an entry: its biased exponent is 16383 + e, where 2^e is the
// largest power of two not above the power (the column on the right, e =
// floor(2^i log2 10)), and its significand is the power times 2^(63 - e),
// rounded to nearest, ties to even: for 10^1 .. 10^16 exactly 10^(2^i)
// shifted left until bit 63 is set (checked below), for the others the
// leading 64 bits of the exact power (the tests compute them with big
// integers).
inline constexpr Extended kPowersOfTen[13] = {
    // sign, biased exponent, significand     power    2^e
    {false, 0x4002, 0xA000000000000000},  // 10^1     2^3
    {false, 0x4005, 0xC800000000000000},  // 10^2     2^6
    {false, 0x400C, 0x9C40000000000000},  // 10^4     2^13
    {false, 0x4019, 0xBEBC200000000000},  // 10^8     2^26
    {false, 0x4034, 0x8E1BC9BF04000000},  // 10^16    2^53
    {false, 0x4069, 0x9DC5ADA82B70B59E},  // 10^32    2^106
    {false, 0x40D3, 0xC2781F49FFCFA6D5},  // 10^64    2^212
    {false, 0x41A8, 0x93BA47C980E98CE0},  // 10^128   2^425
    {false, 0x4351, 0xAA7EEBFB9DF9DE8E},  // 10^256   2^850
    {false, 0x46A3, 0xE319A0AEA60E91C7},  // 10^512   2^1700
    {false, 0x4D48, 0xC976758681750C17},  // 10^1024  2^3401
    {false, 0x5A92, 0x9E8B3B5DC53D5DE5},  // 10^2048  2^6803
    {false, 0x7525, 0xC46052028A20979B},  // 10^4096  2^13606
};

// The exact entries, 10^1 .. 10^16, against the integers themselves.
constexpr bool exact_entries_are_the_integers() {
  constexpr std::uint64_t kIntegers[5] = {10, 100, 10'000, 100'000'000, 10'000'000'000'000'000};
  for (int i = 0; i < 5; ++i) {
    if (kPowersOfTen[i] != from_integer(kIntegers[i])) return false;
  }
  return true;
}
static_assert(exact_entries_are_the_integers());

inline constexpr int kMaxTablePower = 4096;

// The table power of k, 0 <= k <= 4096: starting from 1, the rounded
// product with entry i for each set bit i of k, lowest bit first. Exact up
// to k = 27 (10^27 = 5^27 * 2^27, and 5^27 < 2^64); beyond that its last
// bits depend on this order.
constexpr Extended table_power(int k) {
  assert(k >= 0 && k <= kMaxTablePower);
  Extended value = from_integer(1);
  for (int i = 0; i < 13; ++i) {
    if (((k >> i) & 1) != 0) value = multiply(value, kPowersOfTen[i]);
  }
  return value;
}

}  // namespace recordio::extended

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
