// The conversions neither depend on nor disturb the caller's floating-point
// settings: a caller rounding upward, or with the x87 at 53-bit precision,
// gets the same bits, and no exception flag is raised by a conversion.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "form.h"
#include "random_inputs.h"
#include "recordio/decimal.h"
#include "x87_precision.h"

namespace {

// Converts one fixed pseudo-random sample under different floating-point settings and expects
// identical results. Each test builds its sample first, under the settings it started with,
// because generating the doubles itself rounds and raises flags. The rounding and x87 tests then
// flatten the results of two passes into strings and compare those, while the flag test calls the
// conversions directly. In a sample, doubles[i] belongs with fraction_digits[i]; forms stand
// alone.
struct Sample {
  std::vector<recordio::DecimalForm> forms;
  std::vector<double> doubles;
  std::vector<int> fraction_digits;
};

Sample make_sample() {
  std::mt19937_64 random(decimal_test::kSeed + 2);
  Sample s;
  for (int i = 0; i < 20000; ++i) {
    s.forms.push_back(decimal_test::random_form(random));
    // Drawn before the double, because random_double uses d to place values near the rounding
    // boundaries of that digit.
    const int d = decimal_test::random_fraction_digits(random);
    s.fraction_digits.push_back(d);
    s.doubles.push_back(decimal_test::random_double(random, d));
  }
  return s;
}

// Everything both conversions give for the sample, as one string.
std::string convert_all(const Sample& s) {
  std::string out;
  for (const auto& form : s.forms) {
    const recordio::DecimalResult r = recordio::decimal_to_double(form);
    // The bit pattern is printed as an integer, so a difference in the last bit or in the sign of
    // zero shows, and no floating-point formatting can be swayed by the mode under test.
    out += r.range_error ? "R" : std::to_string(decimal_test::bits_of(r.value));
    out += ' ';
  }
  for (std::size_t i = 0; i < s.doubles.size(); ++i) {
    const recordio::FixedPointDigits r =
        recordio::fixed_point_digits(s.doubles[i], s.fraction_digits[i]);
    out += std::to_string(static_cast<int>(r.kind)) + (r.negative ? "-" : "+") +
           decimal_test::digits_of(r) + "e" + std::to_string(r.exponent) + ' ';
  }
  return out;
}

class RoundingMode : public ::testing::TestWithParam<int> {
 protected:
  // Also runs after a failed assertion, so a changed mode cannot leak into later tests.
  void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_P(RoundingMode, SameResultsAndModeLeftAsFound) {
  const Sample sample = make_sample();
  const std::string nearest = convert_all(sample);
  // Without this stop, a refused mode would compare nearest with nearest and pass.
  ASSERT_EQ(std::fesetround(GetParam()), 0);
  const std::string other = convert_all(sample);
  // Must be read before the reset below, which would hide a mode changed by a conversion.
  EXPECT_EQ(std::fegetround(), GetParam());
  std::fesetround(FE_TONEAREST);
  EXPECT_TRUE(other == nearest);  // not EXPECT_EQ: a megabyte of text
}

std::string mode_name(const ::testing::TestParamInfo<int>& mode) {
  switch (mode.param) {
    case FE_UPWARD: return "Upward";
    case FE_DOWNWARD: return "Downward";
    default: return "TowardZero";
  }
}

INSTANTIATE_TEST_SUITE_P(Environment, RoundingMode,
                         ::testing::Values(FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO), mode_name);

TEST(Environment, X87PrecisionDoesNotCount) {
#if defined(F05_TEST_X87)
  const Sample sample = make_sample();
  const std::uint16_t before = decimal_test::x87_control();
  std::string full;
  std::string shorter;
  {
    const decimal_test::X87Precision bits64(decimal_test::kPrecision64);
    full = convert_all(sample);
  }
  {
    const decimal_test::X87Precision bits53(decimal_test::kPrecision53);
    shorter = convert_all(sample);
    // Checked while bits53 is still alive, and on the precision bits alone.
    EXPECT_EQ(decimal_test::x87_control() & decimal_test::kPrecisionMask,
              decimal_test::kPrecision53);
  }
  EXPECT_EQ(decimal_test::x87_control(), before);
  EXPECT_TRUE(shorter == full);  // not EXPECT_EQ: a megabyte of text
#else
  GTEST_SKIP() << "no x87 on this processor";
#endif
}

TEST(Environment, RaisesNoExceptionFlag) {
  const Sample sample = make_sample();
  // Comes after make_sample, whose inexact divisions would otherwise leave flags set.
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const auto& form : sample.forms) {
    (void)recordio::decimal_to_double(form);
  }
  for (std::size_t i = 0; i < sample.doubles.size(); ++i) {
    (void)recordio::fixed_point_digits(sample.doubles[i], sample.fraction_digits[i]);
  }
  // Flags are sticky, so one look at the end covers all 40000 conversions.
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

}  // namespace
