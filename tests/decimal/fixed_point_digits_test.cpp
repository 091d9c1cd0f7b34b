// fixed_point_digits on the edge cases of output fields: the double and d,
// and the sign, significant digits and exponent (or the class).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <string>

#include "form.h"
#include "recordio/decimal.h"

namespace {

using decimal_test::digits_of;
using decimal_test::from_bits;
using recordio::FixedClass;

// Runs fixed_point_digits over a table of hand-picked values and compares each result with the
// answer written in its row. A row pairs the input and its digit count with the expected class,
// sign, digits and exponent. The parameterized test receives one row at a time, so a failing row
// does not hide the others. Class and sign are compared for each row, digits and exponent just for
// finite ones.
struct OutputCase {
  const char* name;
  double x;
  int d;
  FixedClass kind;
  // Expected false whenever a finite result rounds to zero, so -0.4 at d = 0 gives a plain 0;
  // infinities and NaNs keep their sign.
  bool negative;
  const char* digits;  // for finite results
  // Power of ten of the first digit, not the last: 12.5 is "125" with exponent 1, read as 1.25 *
  // 10^1.
  std::int32_t exponent;
};

// Failures name the row.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kScale = 0x1.0ef05p-1;  // 0.529177188873291015625
constexpr int kMaxInt = std::numeric_limits<int>::max();

// Ties go away from zero, so 2.5 at d = 0 gives 3, where ties-to-even would give 2. Trailing zeros
// are dropped: 9.9999996 carries to 10.000000 and leaves "1" with exponent 1. Sixteen digits at
// most survive, so 123456789012.3456789 stops at four fraction digits although d is 6.
const OutputCase kOutputCases[] = {
    {"Zero", 0.0, 6, FixedClass::finite, false, "0", 0},
    {"NegativeZeroHasNoSign", -0.0, 6, FixedClass::finite, false, "0", 0},
    {"Half", 0.5, 6, FixedClass::finite, false, "5", -1},
    {"OneTenth", 0x1.999999999999ap-4, 6, FixedClass::finite, false, "1", -1},
    {"RoundHalfAway", 0x1p-7, 6, FixedClass::finite, false, "7813", -3},  // 0.0078125
    {"RoundHalfAwayNegative", -0x1p-7, 6, FixedClass::finite, true, "7813", -3},
    {"NoMinusOnZero", -0x1.ad7f29abcaf48p-22, 6, FixedClass::finite, false, "0", 0},       // -4e-7
    {"TinyRoundsUpToUnit", -0x1.421f5f40d8376p-21, 6, FixedClass::finite, true, "1", -6},  // -6e-7
    {"CarryMakesNewDigit", 0x1.3fffff29406b3p+3, 6, FixedClass::finite, false, "1",
     1},                                                                              // 9.9999996
    {"CarryToThousand", 0x1.f3fffffca501bp+9, 6, FixedClass::finite, false, "1", 3},  // 999.9999996
    {"Ordinary", 0x1.edd2f1a9fbe77p+6, 6, FixedClass::finite, false, "123456", 2},    // 123.456
    {"OrdinaryNegative", -12.5, 6, FixedClass::finite, true, "125", 1},
    {"ScaleFactor", kScale, 6, FixedClass::finite, false, "529177", -1},
    {"ScaledCoordinate", 100 * kScale, 6, FixedClass::finite, false, "52917719", 1},
    {"NoDigitGenerated", 0x1.56e1fc2f8f359p-997, 6, FixedClass::finite, false, "0", 0},  // 1e-300
    {"LeastSubnormal", 0x1p-1074, 6, FixedClass::finite, false, "0", 0},
    {"AtMostSixteenDigits", 0x1.cbe991a14587ep+36, 6, FixedClass::finite, false, "1234567890123457",
     11},  // 123456789012.3456789
    {"LargePower", 1e16, 6, FixedClass::finite, false, "1", 16},
    {"EightDigitInteger", 12345678.5, 6, FixedClass::finite, false, "123456785", 7},
    {"FirstChunkTakenApart", 123456789.5, 6, FixedClass::finite, false, "1234567895", 8},
    {"NoFractionDigits", 2.5, 0, FixedClass::finite, false, "3", 0},
    {"NoFractionDigitsHalfRoundsUp", 0.5, 0, FixedClass::finite, false, "1", 0},
    {"NoFractionDigitsRoundsToZero", -0.4, 0, FixedClass::finite, false, "0", 0},
    // The digit budget stops at 19 however large d is; nothing overflows.
    {"HugeDigitCount", 0x1.999999999999ap-4, kMaxInt, FixedClass::finite, false, "1", -1},
    {"Infinity", kInf, 6, FixedClass::infinity, false, "", 0},
    {"NegativeInfinity", -kInf, 6, FixedClass::infinity, true, "", 0},
    {"NotANumber", kNaN, 6, FixedClass::not_a_number, false, "", 0},
    {"NegativeNotANumber", -kNaN, 6, FixedClass::not_a_number, true, "", 0},
    {"SignallingNotANumber", from_bits(0x7FF0000000000001), 6, FixedClass::not_a_number, false, "",
     0},
};

class OutputEdges : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputEdges, GivesDigitsOrClass) {
  const OutputCase& c = GetParam();
  const recordio::FixedPointDigits r = recordio::fixed_point_digits(c.x, c.d);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.negative, c.negative);
  // Infinity and NaN rows hold only filler in these two fields, so they are not compared.
  if (c.kind == FixedClass::finite) {
    EXPECT_EQ(digits_of(r), c.digits);
    EXPECT_EQ(r.exponent, c.exponent);
  }
}

// Row names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(FixedPointDigits, OutputEdges, ::testing::ValuesIn(kOutputCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
