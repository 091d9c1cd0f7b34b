// The decimal part of record I/O: the two decimal conversions behind real
// fields and their short routes. Both conversions compute in a 64-bit
// significand by fixed steps (the extended type, private to this part),
// so every result is reproduced bit for bit on every platform; neither is
// a standard library's conversion, whose results differ. Pure functions:
// no state, no I/O, no allocation.
//
//   decimal_to_double     a decimal form to a double
//   decimal_magnitude     its short route, from an integer and a shift
//   fixed_point_digits    a double to the digits of d fraction digits
//   fixed_point_units     its short route, the digits as one count
//   recordio/digits.h     digit characters and words, shared with the
//                         field editors
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace recordio {

inline constexpr int kMaxSignificantDigits = 20;

// A real field's value as +-0.D1D2...Dm x 10^point_position.
struct DecimalForm {
  bool negative = false;
  std::uint8_t digit_count = 0;                      // m, 0..20
  std::array<char, kMaxSignificantDigits> digits{};  // '0'..'9', digits[0] != '0'
  std::int32_t point_position = 0;                   // E
  bool q_exponent = false;                           // exponent letter Q or q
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

// Only the first kCountedDigits digits of a form count in decimal_to_double:
// 10^19 - 1 < 2^64, so the integer they spell is exact in 64 bits.
inline constexpr int kCountedDigits = 19;

// The shifts n that decimal_magnitude takes: a power of ten that is exact
// in the extended type on both sides of up to 18 trailing zeros of M.
inline constexpr int kShortShiftMin = -27;
inline constexpr int kShortShiftMax = 9;

// A value from an integer significand and a power of ten, for a caller
// that has M and n without a form: |M x 10^n|, the magnitude that
// decimal_to_double gives for every form whose first kCountedDigits digits
// spell M (trailing zeros included) with n = point_position - digit
// count. Domain: 0 < M < 10^19, which the caller ensures, and
// kShortShiftMin <= n <= kShortShiftMax, where no range condition can
// arise; false for any other n, and magnitude is left alone.
bool decimal_magnitude(std::uint64_t m, std::int64_t n, double& magnitude);

enum class FixedClass : std::uint8_t { finite, not_a_number, infinity };

// A value rounded to d fraction digits: the first digit stands at 10^exponent.
struct FixedPointDigits {
  FixedClass kind = FixedClass::finite;
  bool negative = false;             // never set on a zero result
  std::uint8_t digit_count = 1;      // 1..16
  std::array<char, 16> digits{'0'};  // the first digit_count count; "0" alone for zero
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

struct FixedPointUnits {
  bool taken = false;  // false: outside the domain; fixed_point_digits decides
  std::uint64_t units = 0;
};

// The fixed-point digits of a value as one count of units, for a caller
// that edits the digits itself: |x| rounded to d fraction digits as a
// count of 10^-d units, below 10^16. fixed_point_digits(x, d) spells the
// same number: its digits are the count's without trailing zeros, and
// its sign is x's except on a zero count. Domain: x = 0, and finite
// 2^-44 <= |x| < 2^13 for 0 <= d <= 10 (coordinates at d = 6), on targets
// with a native 128-bit product; taken false elsewhere (for d > 10 it
// may be either).
FixedPointUnits fixed_point_units(double x, int d);

}  // namespace recordio
