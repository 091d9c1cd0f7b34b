// A decimal form to a double, step by step in software extended
// precision, and its short route for the usual shifts.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "decimal_stepwise.h"
#include "powers.h"
#include "recordio/decimal.h"
#include "recordio/digits.h"

namespace recordio {
namespace {

using detail::Extended;
using detail::kExactPowerLimit;
using detail::kExactPowers;
using detail::kInfinityBits;
using detail::kLeastNormalBits;
using detail::kSignBit;
using detail::power_of_ten;

DecimalResult range_condition() { return {0.0, true}; }

// Digit by digit: the plain way, for the few digits past 16 and for
// big-endian targets.
std::uint64_t integer_of_digits_plain(const char* digits, int count, std::uint64_t m) {
  for (int i = 0; i < count; ++i) {
    m = m * 10u + (static_cast<std::uint64_t>(static_cast<unsigned char>(digits[i])) - '0');
  }
  return m;
}

// The first r digits (1 <= r <= 8) of the eight characters at `digits`.
std::uint64_t integer_of_up_to_eight(const char* digits, int r) {
  std::uint64_t word = 0;
  std::memcpy(&word, digits, sizeof word);
  return digit_word_value(word, static_cast<unsigned>(r));
}

// M from its 1 to 19 digits.
inline std::uint64_t integer_of_digits(const std::array<char, kMaxSignificantDigits>& digits,
                                       int count) {
  if constexpr (std::endian::native != std::endian::little) {
    return integer_of_digits_plain(digits.data(), count, 0);
  } else {
    if (count <= 8) return integer_of_up_to_eight(digits.data(), count);
    const std::uint64_t high = integer_of_up_to_eight(digits.data(), 8);
    if (count <= 16) {
      return high * kTens[count - 8] + integer_of_up_to_eight(digits.data() + 8, count - 8);
    }
    // Eight bytes from 16 on would leave the array: the last ones singly.
    const std::uint64_t first16 = high * kTens[8] + integer_of_up_to_eight(digits.data() + 8, 8);
    return integer_of_digits_plain(digits.data() + 16, count - 16, first16);
  }
}

static_assert(kShortShiftMin == -kExactPowerLimit);
static_assert(kShortShiftMax == kExactPowerLimit - (kCountedDigits - 1));

// |M x 10^n| where the power of ten is exact: one rounding in the
// product or quotient, one more to the double, as on the plain route.
// The value lies between 10^-27 and 10^46, far inside the normal doubles
// and below kRealUpperBound, so no range condition can arise.
double exact_power_magnitude(std::uint64_t m, int n) {
  assert(m != 0 && n >= kShortShiftMin && n <= kShortShiftMax);
  Extended v = extended::from_integer(m);
  if (n > 0) {
    v = extended::multiply(v, kExactPowers[static_cast<std::size_t>(n)]);
  } else if (n < 0) {
    v = extended::divide(v, kExactPowers[static_cast<std::size_t>(-n)]);
  }
  return extended::to_normal_double(v);
}

}  // namespace

// The common input, a shift -27 <= n <= 9 with its trailing zeros still
// on, takes a short cut. Those zeros need not come off: with exact powers
// on both sides M x 10^n is the same number with or without them, and the
// product or quotient, correctly rounded, gives the same bits either way.
DecimalResult decimal_to_double(const DecimalForm& form) {
  const int count = std::min<int>(form.digit_count, kCountedDigits);
  const std::int64_t n = std::int64_t{form.point_position} - count;
  if (count > 0 && n >= kShortShiftMin && n <= kShortShiftMax) {
    const std::uint64_t m = integer_of_digits(form.digits, count);
    if (m != 0) {
      const double magnitude = exact_power_magnitude(m, static_cast<int>(n));
      return {form.negative ? -magnitude : magnitude, false};
    }
  }
  return detail::decimal_to_double_stepwise(form);
}

bool decimal_magnitude(std::uint64_t m, std::int64_t n, double& magnitude) {
  if (n < kShortShiftMin || n > kShortShiftMax) return false;
  magnitude = exact_power_magnitude(m, static_cast<int>(n));
  return true;
}

DecimalResult detail::decimal_to_double_stepwise(const DecimalForm& form) {
  // The value is 0.D1...Dm x 10^E. Only the first 19 digits count (a
  // twentieth is dropped, not rounded); without their trailing zeros they
  // spell M, 1 <= M < 10^19, exact in 64 bits, and the value is M x 10^n
  // with n = E - (digits left).
  int count = std::min<int>(form.digit_count, kCountedDigits);
  while (count > 0 && form.digits[static_cast<std::size_t>(count - 1)] == '0') --count;
  if (count == 0) return {};  // +0.0 whatever the sign
  const std::uint64_t m = integer_of_digits(form.digits, count);
  // 64 bits: E near either limit of its 32 bits must not wrap.
  const std::int64_t n = std::int64_t{form.point_position} - count;

  // The table's powers stop at 10^4096; beyond them M x 10^n lies far
  // outside the doubles either way, since 1 <= M < 10^19.
  if (n > extended::kMaxTablePower || n < -extended::kMaxTablePower) return range_condition();

  // v = M is exact; then one correctly rounded product by 10^n, or
  // quotient by 10^-n. Dividing by the power, never multiplying by its
  // reciprocal, keeps the error of a negative n to that one rounding.
  Extended v = extended::from_integer(m);
  if (n > 0) {
    v = extended::multiply(v, power_of_ten(static_cast<int>(n)));
  } else if (n < 0) {
    v = extended::divide(v, power_of_ten(static_cast<int>(-n)));
  }

  // The second rounding, to 53 bits: a v exactly halfway between two
  // doubles takes the even one, which may be the farther from the decimal
  // value. An infinity (v reached 2^1024 or rounded up to it), a zero or a
  // subnormal (below 2^-1022 after rounding, although M is not 0) and,
  // without Q, a magnitude above kRealUpperBound are the range condition.
  const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(extended::to_double(v));
  if (magnitude >= kInfinityBits || magnitude < kLeastNormalBits) return range_condition();
  if (!form.q_exponent && magnitude > std::bit_cast<std::uint64_t>(kRealUpperBound)) {
    return range_condition();
  }
  return {std::bit_cast<double>(magnitude | (form.negative ? kSignBit : 0)), false};
}

}  // namespace recordio
