// The factor from bohr to ångström, shared by both output forms so that
// they show the same digits.
#pragma once

#include <bit>

namespace conversion {

// The single-precision number nearest to 0.5291772, widened unchanged:
// the factor the output has always been computed with.
inline constexpr double kBohrToAngstrom = std::bit_cast<double>(0x3FE0EF0500000000ULL);
static_assert(kBohrToAngstrom == 0.529177188873291015625);
static_assert(kBohrToAngstrom == static_cast<double>(0.5291772F));

}  // namespace conversion
