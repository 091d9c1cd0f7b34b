// Element symbols by atomic number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace conversion {

inline constexpr std::int32_t kHeaviestElement = 110;

// The two-character symbol of atomic numbers 1..110 ("H ", "Fe", "Ds");
// nothing for any other number.
std::optional<std::array<char, 2>> element_symbol(std::int32_t atomic_number);

}  // namespace conversion
