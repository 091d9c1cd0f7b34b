// The decimal conversions without their shortcuts: every input goes
// through the whole sequence of steps. decimal_to_double and
// fixed_point_digits take shorter routes for common inputs and fall back
// to these for the rest; the tests hold the two against each other.
#pragma once

#include "recordio/decimal.h"

namespace recordio::detail {

DecimalResult decimal_to_double_stepwise(const DecimalForm& form);
FixedPointDigits fixed_point_digits_stepwise(double x, int d);

}  // namespace recordio::detail
