// The short cuts of both conversions against their step-by-step paths, bit
// for bit and digit for digit, on random inputs with a fixed seed: the
// inputs the short cuts take (coordinates, few digits, small shifts) and
// those around the edges of where they stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "recordio/digits.h"
#include "decimal_stepwise.h"
#include "extended.h"
#include "form.h"
#include "random_inputs.h"
#include "recordio/decimal.h"

namespace {

using decimal_test::bits_of;
using decimal_test::describe;
using decimal_test::digits_of;
using decimal_test::kIterations;
using decimal_test::kSeed;
using decimal_test::kShownFailures;
using decimal_test::make_form;

// ---------------------------------------------------------------------------
// decimal_to_double.

// 1 to 19 digits (sometimes 20), often ending in zeros, with a point
// position that puts the shift n mostly in -30 .. 30, where the short cut
// begins and ends.
recordio::DecimalForm random_short_form(std::mt19937_64& random) {
  const int length = 1 + static_cast<int>(random() % 20);
  std::string digits(static_cast<std::size_t>(length), '0');
  digits[0] = static_cast<char>('1' + random() % 9);
  const int zeros_from = random() % 3 == 0 ? 1 + static_cast<int>(random() % 19) : length;
  for (int i = 1; i < length; ++i) {
    digits[static_cast<std::size_t>(i)] =
        i >= zeros_from ? '0' : static_cast<char>('0' + random() % 10);
  }
  const std::int32_t shift = static_cast<std::int32_t>(random() % 61) - 30;
  return make_form(digits, shift + length, random() % 2 == 0, random() % 2 == 0);
}

// D20.10 fields as the coordinate reader meets them: ten fraction digits,
// one to three before the point, trailing zeros kept.
recordio::DecimalForm random_coordinate_form(std::mt19937_64& random) {
  const int before = 1 + static_cast<int>(random() % 3);
  std::string digits(static_cast<std::size_t>(before + 10), '0');
  for (char& c : digits) c = static_cast<char>('0' + random() % 10);
  digits[0] = static_cast<char>('1' + random() % 9);
  return make_form(digits, before, random() % 2 == 0);
}

std::string describe(const recordio::DecimalResult& r) {
  if (r.range_error) return "range";
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits_of(r.value)));
  return text;
}

bool same(const recordio::DecimalResult& a, const recordio::DecimalResult& b) {
  return a.range_error == b.range_error && (a.range_error || bits_of(a.value) == bits_of(b.value));
}

TEST(ShortCut, DecimalToDoubleMatchesStepwise) {
  std::mt19937_64 random(kSeed + 2);
  int failures = 0;
  for (int i = 0; i < kIterations; ++i) {
    const recordio::DecimalForm form =
        i % 2 == 0 ? random_short_form(random) : random_coordinate_form(random);
    const recordio::DecimalResult got = recordio::decimal_to_double(form);
    const recordio::DecimalResult want = recordio::detail::decimal_to_double_stepwise(form);
    if (!same(got, want) && ++failures <= kShownFailures) {
      ADD_FAILURE() << "case " << i << ": " << describe(form) << " gives " << describe(got)
                    << ", stepwise " << describe(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

// The short cut leaves trailing zeros on; removing them raises the shift
// by as many, up to 18. Near the last exact power, 10^27, a bound on the
// short cut's shift that is too high shows here.
TEST(ShortCut, TrailingZerosAtTheLastExactPower) {
  for (const std::string lead : {"7", "74368", "123456789"}) {
    for (std::size_t length = lead.size(); length <= 20; ++length) {
      for (int shift = -30; shift <= 30; ++shift) {
        std::string digits = lead + std::string(length - lead.size(), '0');
        const recordio::DecimalForm form =
            make_form(digits, shift + static_cast<std::int32_t>(length));
        const recordio::DecimalResult got = recordio::decimal_to_double(form);
        const recordio::DecimalResult want = recordio::detail::decimal_to_double_stepwise(form);
        EXPECT_TRUE(same(got, want))
            << describe(form) << " gives " << describe(got) << ", stepwise " << describe(want);
      }
    }
  }
}

// decimal_magnitude, the short route as the field decoder calls it: M and
// n, no form. Inside its stated domain it gives the stepwise magnitude for
// the digits of M with that shift; outside it is not taken.
TEST(ShortCut, MagnitudeOfMAndShiftMatchesStepwiseOverItsDomain) {
  std::mt19937_64 random(kSeed + 6);
  int failures = 0;
  for (int i = 0; i < kIterations; ++i) {
    const recordio::DecimalForm form = random_short_form(random);
    const int count = std::min<int>(form.digit_count, recordio::kCountedDigits);
    const std::string digits(form.digits.data(), static_cast<std::size_t>(count));
    const std::uint64_t m = std::stoull(digits);
    const std::int64_t n = std::int64_t{form.point_position} - count;
    double got = -1.0;
    const bool taken = recordio::decimal_magnitude(m, n, got);
    const bool in_domain = n >= recordio::kShortShiftMin && n <= recordio::kShortShiftMax;
    if (taken != in_domain) {
      if (++failures <= kShownFailures)
        ADD_FAILURE() << "M = " << m << ", n = " << n << ": taken " << taken;
      continue;
    }
    if (!taken) {
      EXPECT_EQ(got, -1.0) << "the magnitude was changed although not taken";
      continue;
    }
    const recordio::DecimalResult want =
        recordio::detail::decimal_to_double_stepwise(make_form(digits, form.point_position));
    if ((want.range_error || bits_of(got) != bits_of(want.value)) && ++failures <= kShownFailures) {
      ADD_FAILURE() << "M = " << m << ", n = " << n << " gives "
                    << describe(recordio::DecimalResult{got, false}) << ", stepwise "
                    << describe(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// fixed_point_digits.

// Full significands with magnitudes from about 10^-12 to 10^8, where d = 6
// takes the short cut, and d from 0 to 8.
double random_coordinate(std::mt19937_64& random) {
  const int exponent = static_cast<int>(random() % 68) - 40;
  const double x = std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
  return random() % 2 == 0 ? x : -x;
}

// Values of magnitude about 10^-d, where a large d still takes the short
// cut and the digits are cut near or past their last one.
double random_small_for(std::mt19937_64& random, int d) {
  const int exponent = -d * 10 / 3 + static_cast<int>(random() % 80) - 50;
  const double x = std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
  return random() % 2 == 0 ? x : -x;
}

std::string describe(const recordio::FixedPointDigits& r) {
  const std::string sign = r.negative ? "-" : "+";
  if (r.kind == recordio::FixedClass::not_a_number) return sign + "nan";
  if (r.kind == recordio::FixedClass::infinity) return sign + "inf";
  return sign + digits_of(r) + " e" + std::to_string(r.exponent);
}

bool same(const recordio::FixedPointDigits& a, const recordio::FixedPointDigits& b) {
  if (a.kind != b.kind || a.negative != b.negative) return false;
  if (a.kind != recordio::FixedClass::finite) return true;
  return digits_of(a) == digits_of(b) && a.exponent == b.exponent;
}

TEST(ShortCut, FixedPointDigitsMatchesStepwise) {
  std::mt19937_64 random(kSeed + 3);
  int failures = 0;
  for (int i = 0; i < kIterations; ++i) {
    int d = 0;
    double x = 0.0;
    switch (i % 3) {
      case 0:
        d = static_cast<int>(random() % 9);
        x = random_coordinate(random);
        break;
      case 1:
        d = decimal_test::random_fraction_digits(random);
        x = decimal_test::random_double(random, d);
        break;
      default:
        d = static_cast<int>(random() % 400);
        x = random_small_for(random, d);
        break;
    }
    const recordio::FixedPointDigits got = recordio::fixed_point_digits(x, d);
    const recordio::FixedPointDigits want = recordio::detail::fixed_point_digits_stepwise(x, d);
    if (!same(got, want) && ++failures <= kShownFailures) {
      ADD_FAILURE() << "case " << i << ": x = " << decimal_test::hex_of(x) << ", d = " << d
                    << " gives " << describe(got) << ", stepwise " << describe(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Every digit count from 1 to 16 and every place of the leading digit in
// the sixteen the short cut lays out: 1, 12, 123, ... and 9, 99, 999, ...
// with and without a carry, at d = 6 and d = 0.
TEST(ShortCut, EveryDigitCountAndCarry) {
  for (const int d : {0, 6}) {
    double ones = 0.0;
    double nines = 0.0;
    for (int count = 1; count <= 16; ++count) {
      ones = ones * 10.0 + count % 10;
      nines = nines * 10.0 + 9.0;
      for (int scale = -6; scale <= 8; ++scale) {
        const double factor = std::pow(10.0, scale);
        for (const double x : {ones / factor, nines / factor, (nines + 0.5) / factor}) {
          const recordio::FixedPointDigits got = recordio::fixed_point_digits(x, d);
          const recordio::FixedPointDigits want =
              recordio::detail::fixed_point_digits_stepwise(x, d);
          EXPECT_TRUE(same(got, want))
              << x << " d = " << d << " gives " << describe(got) << ", stepwise " << describe(want);
        }
      }
    }
  }
}

// The count of 10^-d units the field editor takes from the short cut
// spells the stepwise digits: the same digits, then zeros down to 10^-d;
// zero for the zero result.
std::string units_from_digits(const recordio::FixedPointDigits& r, int d) {
  if (r.digit_count == 1 && r.digits[0] == '0') return "0";
  const std::int64_t zeros = std::int64_t{r.exponent} - r.digit_count + 1 + d;
  if (zeros < 0) return "digits below 10^-d";
  return digits_of(r) + std::string(static_cast<std::size_t>(zeros), '0');
}

TEST(ShortCut, UnitsSpellTheStepwiseDigits) {
  std::mt19937_64 random(kSeed + 4);
  int failures = 0;
  for (int i = 0; i < kIterations; ++i) {
    const int d = i % 2 == 0 ? static_cast<int>(random() % 16) : 6;
    const double x = i % 3 == 0 ? random_small_for(random, d) : random_coordinate(random);
    const recordio::FixedPointUnits got = recordio::fixed_point_units(x, d);
    if (!got.taken) continue;
    const recordio::FixedPointDigits want = recordio::detail::fixed_point_digits_stepwise(x, d);
    if (want.kind != recordio::FixedClass::finite ||
        std::to_string(got.units) != units_from_digits(want, d)) {
      if (++failures <= kShownFailures) {
        ADD_FAILURE() << "case " << i << ": x = " << decimal_test::hex_of(x) << ", d = " << d
                      << " gives " << got.units << ", stepwise " << describe(want);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The domain fixed_point_units states: zero, and 2^-44 <= |x| < 2^13 for
// d <= 10, taken wherever a native 128-bit product exists; just outside
// those magnitudes not taken.
TEST(ShortCut, UnitsTakenOverTheirStatedDomain) {
  std::mt19937_64 random(kSeed + 7);
  for (int i = 0; i < 200000; ++i) {
    const int d = static_cast<int>(random() % 11);
    const int exponent = static_cast<int>(random() % 57) - 44;  // 2^-44 .. 2^12 for the leading bit
    const double x = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, exponent);
    const double signed_x = random() % 2 == 0 ? x : -x;
    ASSERT_EQ(recordio::fixed_point_units(signed_x, d).taken, RECORDIO_NATIVE_WIDE != 0)
        << signed_x << " at d = " << d;
  }
  for (int d = 0; d <= 10; ++d) {
    EXPECT_EQ(recordio::fixed_point_units(0.0, d).taken, RECORDIO_NATIVE_WIDE != 0) << d;
    EXPECT_FALSE(recordio::fixed_point_units(0x1p13, d).taken) << d;
    EXPECT_FALSE(recordio::fixed_point_units(std::nextafter(0x1p-44, 0.0), d).taken) << d;
  }
}

TEST(ShortCut, UnitsOfTheUsualValues) {
  const struct {
    double x;
    int d;
    bool taken;
    std::uint64_t units;
  } cases[] = {
      {0.5291772, 6, true, 529177},
      {-0.5291772, 6, true, 529177},  // the sign is the caller's
      {999.9999996, 6, true, 1000000000},
      {0.0000004, 6, true, 0},
      {-0.0, 6, true, 0},
      {1234.5, 0, true, 1235},
      {1.0e300, 6, false, 0},
      {1.0e-300, 6, false, 0},
      {std::nan(""), 6, false, 0},
      {-std::numeric_limits<double>::infinity(), 6, false, 0},
  };
  for (const auto& c : cases) {
    const recordio::FixedPointUnits got = recordio::fixed_point_units(c.x, c.d);
    // Without a native 128-bit product the integer short cut does not exist.
    EXPECT_EQ(got.taken, c.taken && RECORDIO_NATIVE_WIDE) << c.x;
    if (got.taken) {
      EXPECT_EQ(got.units, c.units) << c.x;
    }
  }
}

}  // namespace
