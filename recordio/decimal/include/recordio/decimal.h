// The two decimal conversions behind real fields. Both compute in a 64-bit
// significand by fixed steps, so every result is reproduced bit for bit
// on every platform; neither is a standard library's conversion, whose
// results differ. Pure functions: no state, no I/O, no allocation.
#pragma once

#include <array>
#include <bit>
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

// The largest magnitude decimal_to_double accepts from a form without the
// Q flag: four units in the last place below the largest finite double.
inline constexpr double kRealUpperBound = std::bit_cast<double>(0x7FEFFFFFFFFFFFFBull);

// The double a decimal form stands for, or the range condition.
// Only the first 19 digits count (a twentieth is dropped, not rounded);
// M x 10^n is formed in extended precision, dividing by the power of ten
// for n < 0, then rounded to a double: two roundings, so not always the
// nearest double. Range condition: |n| > 4096 after removing trailing
// zeros, a result that rounds to infinity, zero or a subnormal, and,
// without the Q flag, a magnitude above kRealUpperBound. No digits give
// +0.0; no negative zero is ever produced. Digits other than '0'..'9'
// are not checked (field decoding never delivers them).
DecimalResult decimal_to_double(const DecimalForm& form);

enum class FixedClass : std::uint8_t { finite, not_a_number, infinity };

// A value rounded to d fraction digits: the first digit stands at 10^exponent.
struct FixedPointDigits {
  FixedClass kind = FixedClass::finite;
  bool negative = false;                    // never set on a zero result
  std::uint8_t digit_count = 1;             // 1..16
  std::array<char, 16> digits{'0'};         // the first digit_count count; "0" alone for zero
  std::int32_t exponent = 0;
};

// x rounded to d fraction digits (d >= 0), as significant digits: the
// digits are generated eight at a time in extended precision, then cut at
// 10^-d, rounding half away from zero on those digits. At most 16
// significant digits; the last is never 0 (except in the zero result).
// A result that rounds to zero is "0", exponent 0, without sign. For NaN
// and infinity only kind and negative (the sign bit) are set. Every d up
// to the largest int is safe; a negative d is outside the contract.
FixedPointDigits fixed_point_digits(double x, int d);

}  // namespace recordio
