// The two decimal conversions behind real fields. Both compute in a 64-bit
// significand by fixed steps, so every result is reproduced bit for bit
// on every platform; neither is a standard library's conversion, whose
// results differ. Pure functions: no state, no I/O, no allocation.
#pragma once

#include <array>
#include <cstdint>

namespace recordio {

inline constexpr int kMaxSignificantDigits = 20;

// A real field's value as +-0.D1D2...Dm x 10^point_position.
struct DecimalForm {
  bool negative = false;
  std::uint8_t digit_count = 0;                          // m, 0..20
  std::array<char, kMaxSignificantDigits> digits{};     // '0'..'9', digits[0] != '0'
  std::int32_t point_position = 0;                       // E
  bool q_exponent = false;                               // exponent letter Q or q
};

struct DecimalResult {
  double value = 0.0;
  bool range_error = false;  // overflow or underflow: no value
};

// The double a decimal form stands for, or the range condition.
DecimalResult decimal_to_double(const DecimalForm& form);

enum class FixedClass : std::uint8_t { finite, not_a_number, infinity };

// A value rounded to d fraction digits: the first digit stands at 10^exponent.
struct FixedPointDigits {
  FixedClass kind = FixedClass::finite;
  bool negative = false;                    // never set on a zero result
  std::uint8_t digit_count = 1;             // 1..16
  std::array<char, 16> digits{'0'};         // '0'..'9'; "0" alone for zero
  std::int32_t exponent = 0;
};

// x rounded half away from zero at 10^-d, as significant digits.
FixedPointDigits fixed_point_digits(double x, int d);

}  // namespace recordio
