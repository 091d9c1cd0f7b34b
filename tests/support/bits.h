// A double and its IEEE 754 bits, for values named by their bits.
#pragma once

#include <bit>
#include <cstdint>

namespace f05test {

inline std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace f05test
