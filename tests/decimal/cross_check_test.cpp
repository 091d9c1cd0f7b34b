// Both conversions against a plain rendering of the same steps in the
// hardware's 80-bit extended type, on random inputs of every magnitude.
// Only where long double is that type (x87: each product and quotient is
// rounded to 64 bits, and converting to double rounds once, with gradual
// underflow); elsewhere the tests report themselves skipped. The reference
// runs at the x87's full 64-bit precision, whatever the caller had set.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "form.h"
#include "random_inputs.h"
#include "recordio/decimal.h"
#include "x87_precision.h"

namespace {

using decimal_test::bits_of;
using decimal_test::describe;
using decimal_test::digits_of;
using decimal_test::kIterations;
using decimal_test::kSeed;
using decimal_test::kShownFailures;
using decimal_test::random_double;
using decimal_test::random_form;

#if LDBL_MANT_DIG == 64

// ---------------------------------------------------------------------------
// The reference, in long double.

long double table_entry(int i) {
  // Each row is an x87 value taken apart: exponent bias 16383, and a significand whose top bit is
  // the integer bit, hence the further 63 in the shift. Row 0: 0xA000000000000000 is 10 * 2^60,
  // and 0x4002 - 16383 - 63 = -60, which gives 10. Row i holds 10^(2^i).
  static constexpr struct {
    int biased_exponent;
    std::uint64_t significand;
  } kRows[13] = {
      {0x4002, 0xA000000000000000}, {0x4005, 0xC800000000000000}, {0x400C, 0x9C40000000000000},
      {0x4019, 0xBEBC200000000000}, {0x4034, 0x8E1BC9BF04000000}, {0x4069, 0x9DC5ADA82B70B59E},
      {0x40D3, 0xC2781F49FFCFA6D5}, {0x41A8, 0x93BA47C980E98CE0}, {0x4351, 0xAA7EEBFB9DF9DE8E},
      {0x46A3, 0xE319A0AEA60E91C7}, {0x4D48, 0xC976758681750C17}, {0x5A92, 0x9E8B3B5DC53D5DE5},
      {0x7525, 0xC46052028A20979B},
  };
  return std::ldexp(static_cast<long double>(kRows[i].significand),
                    kRows[i].biased_exponent - 16383 - 63);
}

// Multiplies the entries for the set bits of k, lowest bit first. Above 10^27 the products are
// rounded, so this order is part of the result: 10^28 is 10^4 * 10^8 * 10^16. k must not be
// negative, and bits past the thirteenth would be ignored; the callers stay within 4096.
long double power_of_ten(int k) {
  long double value = 1.0L;
  for (int i = 0; i < 13; ++i) {
    if (((k >> i) & 1) != 0) value *= table_entry(i);
  }
  return value;
}

recordio::DecimalResult reference_decimal_to_double(const recordio::DecimalForm& form) {
  // Nineteen digits fit in 64 bits unsigned; later ones are dropped without rounding. Trailing
  // zeros go next, which changes the power used: "30000000000000000000" at point 0 becomes m = 3,
  // n = -1, so 3 / 10.
  int count = form.digit_count < 19 ? form.digit_count : 19;
  while (count > 0 && form.digits[static_cast<std::size_t>(count - 1)] == '0') --count;
  // Zero comes back positive even when the form is negative.
  if (count == 0) return {0.0, false};
  std::uint64_t m = 0;
  for (int i = 0; i < count; ++i) {
    m = m * 10 + static_cast<std::uint64_t>(form.digits[static_cast<std::size_t>(i)] - '0');
  }
  // Widened first, since a point position near the 32-bit minimum less the count would overflow an
  // int.
  const long long n = static_cast<long long>(form.point_position) - count;
  if (n > 4096 || n < -4096) return {0.0, true};
  long double v = static_cast<long double>(m);
  // A negative n divides by the positive power, because 10^-1 and its like have no exact binary
  // form and would add an error of their own.
  if (n > 0) v = v * power_of_ten(static_cast<int>(n));
  if (n < 0) v = v / power_of_ten(static_cast<int>(-n));
  // The second rounding, from 64 bits to 53. A tie here may have been made by the first rounding,
  // so the result can differ from the double nearest to the decimal.
  double r = static_cast<double>(v);
  if (form.negative) r = -r;
  // Tested after rounding, so a value that rounds up onto DBL_MIN is accepted. The Q flag lifts
  // only the bound below, not this check.
  if (std::isinf(r) || std::fabs(r) < DBL_MIN) return {0.0, true};
  if (!form.q_exponent && std::fabs(r) > recordio::kRealUpperBound) return {0.0, true};
  return {r, false};
}

// Common form for comparing the two sides: the first digit has weight 10^exponent, and digits has
// no trailing zeros. For NaN and infinity, digits and exponent keep their defaults.
struct Digits {
  bool finite = true;
  bool infinity = false;
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

Digits zero_digits() { return {true, false, false, "0", 0}; }

Digits reference_fixed_point_digits(double x, int d) {
  Digits result;
  result.negative = std::signbit(x);
  if (std::isnan(x) || std::isinf(x)) {
    result.finite = false;
    result.infinity = std::isinf(x);
    return result;
  }
  if (x == 0.0) return zero_digits();
  const long double v = std::fabs(static_cast<long double>(x));
  int k = 0;
  std::frexp(v, &k);  // v = f * 2^k, 1/2 <= f < 1
  // Estimates the decimal exponent as k * log10(2), truncated toward zero. The scaling below
  // relies on it to bring w under 10^8, so that each chunk has at most eight integer digits.
  const int q = 30103 * k / 100000;
  const int s = q - 4;
  int n = 0;
  long double w = v;
  bool pending = false;
  unsigned long long c0 = 0;
  if (s < 0) {
    // Rounds the scale up to a multiple of 4. For x = 1: k = 1, q = 0, s = -4, n = -4 and w =
    // 10000.
    n = -4 * ((-s + 3) / 4);
    w = v * power_of_ten(-n);
  } else if (s > 0 && v >= 1e8L && v < 1e16L) {
    // Splitting off the upper digits as an integer leaves an exact remainder, with no rounded
    // quotient carried on. 123456789012 gives c0 = 1234 and w = 56789012.
    c0 = static_cast<unsigned long long>(v / 1e8L);
    w = v - static_cast<long double>(c0 * 100000000ull);
    n = 8;
    pending = true;
  } else if (s > 0 && v >= 1e16L) {
    n = 4 * (s / 4);
    w = v / power_of_ten(n);
  }
  // The first chunk's top digit has weight 10^(n+7), so reaching d decimals takes d + n + 8
  // digits, and two more are asked for. The cap of 19 allows three chunks at most. If g is not
  // positive, no chunk is made and keep below turns out negative, giving zero.
  long long g = static_cast<long long>(d) + n + 10;
  if (g > 19) g = 19;
  std::string buffer;
  while (g > 0) {
    g -= 8;
    unsigned long long c = 0;
    if (pending) {
      c = c0;
      pending = false;
    } else {
      if (w == 0.0L) break;
      c = static_cast<unsigned long long>(w);
      if (g >= 1) w = (w - static_cast<long double>(c)) * 1e8L;
    }
    char chunk[24];
    std::snprintf(chunk, sizeof chunk, "%08llu", c);
    buffer += chunk;
  }
  const std::size_t first = buffer.find_first_not_of('0');
  const std::string g_digits = first == std::string::npos ? std::string() : buffer.substr(first);
  // Each leading zero lowers the exponent by one: for x = 1 the chunk "00010000" with n = -4 gives
  // -4 + 7 - 3 = 0.
  long long e = n + 7 - static_cast<long long>(buffer.size() - g_digits.size());
  const auto m = static_cast<long long>(g_digits.size());
  // Digits down to the d-th decimal. Zero is still a live case, as the first digit may round up
  // into that place: 0.0625 with d = 1 has e = -2 and keep = 0, and its 6 makes "1" with exponent
  // -1.
  long long keep = static_cast<long long>(d) + e + 1;
  if (keep < 0) return zero_digits();
  if (keep > m) keep = m;
  if (keep > 15) keep = 16;
  std::string kept = g_digits.substr(0, static_cast<std::size_t>(keep));
  // Half rounds up, judged by the first dropped digit alone. Nines that carry become trailing
  // zeros and are removed: "1996" kept to three digits gives "2".
  if (m > keep && g_digits[static_cast<std::size_t>(keep)] >= '5') {
    while (!kept.empty() && kept.back() == '9') kept.pop_back();
    if (kept.empty()) {
      kept.assign(1, '1');
      ++e;
    } else {
      ++kept.back();
    }
  } else {
    while (!kept.empty() && kept.back() == '0') kept.pop_back();
    if (kept.empty()) return zero_digits();
  }
  result.digits = kept;
  result.exponent = e;
  return result;
}

std::string describe(const recordio::DecimalResult& r) {
  if (r.range_error) return "range";
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits_of(r.value)));
  return text;
}

std::string describe(const Digits& r) {
  if (!r.finite) return std::string(r.negative ? "-" : "+") + (r.infinity ? "inf" : "nan");
  return std::string(r.negative ? "-" : "+") + r.digits + " e" + std::to_string(r.exponent);
}

Digits as_digits(const recordio::FixedPointDigits& r) {
  Digits result;
  result.negative = r.negative;
  result.finite = r.kind == recordio::FixedClass::finite;
  result.infinity = r.kind == recordio::FixedClass::infinity;
  if (result.finite) {
    result.digits = digits_of(r);
    result.exponent = r.exponent;
  }
  return result;
}

// Digits and exponent count only for finite values; otherwise sign and kind decide.
bool same(const Digits& a, const Digits& b) {
  if (a.finite != b.finite || a.negative != b.negative) return false;
  if (!a.finite) return a.infinity == b.infinity;
  return a.digits == b.digits && a.exponent == b.exponent;
}

#endif  // LDBL_MANT_DIG == 64

TEST(CrossCheck, DecimalToDoubleMatchesExtendedHardware) {
#if LDBL_MANT_DIG == 64
  const decimal_test::X87Precision full(decimal_test::kPrecision64);
  std::mt19937_64 random(kSeed);
  int failures = 0;
  int ranges = 0;
  for (int i = 0; i < kIterations; ++i) {
    const recordio::DecimalForm form = random_form(random);
    const recordio::DecimalResult got = recordio::decimal_to_double(form);
    const recordio::DecimalResult want = reference_decimal_to_double(form);
    ranges += want.range_error ? 1 : 0;
    // Comparing bits also tells -0 from +0. The value is ignored when both sides report a range
    // error.
    if (got.range_error != want.range_error ||
        (!want.range_error && bits_of(got.value) != bits_of(want.value))) {
      if (++failures <= kShownFailures) {
        ADD_FAILURE() << "case " << i << ": " << describe(form) << " gives " << describe(got)
                      << ", reference " << describe(want);
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // Both outcomes are well represented, so neither side is barely tried.
  EXPECT_GT(ranges, kIterations / 10);
  EXPECT_LT(ranges, kIterations * 9 / 10);
#else
  GTEST_SKIP() << "long double is not the 80-bit extended format here";
#endif
}

TEST(CrossCheck, FixedPointDigitsMatchesExtendedHardware) {
#if LDBL_MANT_DIG == 64
  const decimal_test::X87Precision full(decimal_test::kPrecision64);
  std::mt19937_64 random(kSeed + 1);
  int failures = 0;
  for (int i = 0; i < kIterations; ++i) {
    const int d = decimal_test::random_fraction_digits(random);
    const double x = random_double(random, d);
    const Digits got = as_digits(recordio::fixed_point_digits(x, d));
    const Digits want = reference_fixed_point_digits(x, d);
    // The short circuit counts mismatches only, and the count goes on after the printed ones stop.
    if (!same(got, want) && ++failures <= kShownFailures) {
      ADD_FAILURE() << "case " << i << ": x = " << decimal_test::hex_of(x) << ", d = " << d
                    << " gives " << describe(got) << ", reference " << describe(want);
    }
  }
  EXPECT_EQ(failures, 0);
#else
  GTEST_SKIP() << "long double is not the 80-bit extended format here";
#endif
}

}  // namespace
