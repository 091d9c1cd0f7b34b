// The factor from bohr to ångström, shared by both output forms so that
// they show the same digits.
#pragma once

#include <bit>

#include "conversion/run.h"

namespace conversion {

// The single-precision number nearest to 0.5291772, widened unchanged:
// the factor the output has always been computed with.
inline constexpr double kBohrToAngstrom = std::bit_cast<double>(0x3FE0EF0500000000ULL);
static_assert(kBohrToAngstrom == 0.529177188873291015625);
static_assert(kBohrToAngstrom == static_cast<double>(0.5291772F));

// The bohr radius of CODATA 2018 in ångström, as the nearest double.
inline constexpr double kCodataBohrToAngstrom = 0.529177210903;

constexpr double factor_value(Factor factor) {
  return factor == Factor::codata ? kCodataBohrToAngstrom : kBohrToAngstrom;
}

}  // namespace conversion
