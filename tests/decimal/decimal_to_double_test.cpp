// decimal_to_double on the edge cases of real fields: digit string, point
// position, sign and Q flag, and the exact bits or the range condition.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <string_view>

#include "form.h"
#include "recordio/decimal.h"

namespace {

using decimal_test::bits_of;
using decimal_test::make_form;

constexpr std::uint64_t kRange = ~std::uint64_t{0};  // expect the range condition

struct InputCase {
  const char* name;
  std::string_view digits;
  std::int32_t point_position;
  bool negative;
  bool q_exponent;
  std::uint64_t expected;  // bit pattern, or kRange
};

// Failures name the row.
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Fields are named by what they hold, e.g. ".17976931348623D309".
constexpr InputCase kInputCases[] = {
    // Ties of the second rounding go to even, away from the nearest double
    // (0x4076D68AD4FF2583 and 0x407B125C9F511709 are the nearest).
    {"TieToEvenAboveNearest", "3654088945357", 3, false, false, 0x4076D68AD4FF2584},
    {"TieToEvenAboveNearestNegative", "3654088945357", 3, true, false, 0xC076D68AD4FF2584},
    {"TieToEvenBelowNearest", "4331476128738", 3, false, false, 0x407B125C9F511708},
    {"Ordinary", "12345678901", 1, true, false, 0xBFF3C0CA428ABD53},
    {"OneTenth", "1", 0, false, false, 0x3FB999999999999A},
    {"ThreeTenths", "3", 0, false, false, 0x3FD3333333333333},
    {"TrailingZerosIgnored", "30000000000000000000", 0, false, false, 0x3FD3333333333333},
    {"NoDigitsIsPositiveZero", "", 0, false, false, 0},
    {"NoDigitsNegativeIsPositiveZero", "", 0, true, false, 0},
    {"NoDigitsWithExponentIsZero", "", 6, false, false, 0},
    {"ExactInteger", "1000000000000000000", 19, false, false, 0x43ABC16D674EC800},  // 1e18
    // Top of the range.
    {"LargeProduct", "1", 309, false, false, 0x7FE1CCF385EBC8A0},
    {"BelowUpperBound", "17976931348623", 309, false, false, 0x7FEFFFFFFFFFFFB0},
    {"RoundsToInfinity", "17976931348624", 309, false, false, kRange},
    {"RoundsToInfinityEvenWithQ", "17976931348624", 309, false, true, kRange},
    {"FarOverflow", "1", 1000, false, false, kRange},
    {"AboveUpperBound", "17976931348623157", 309, false, false, kRange},
    {"AboveUpperBoundNegative", "17976931348623157", 309, true, false, kRange},
    {"QAcceptsLargestFinite", "17976931348623157", 309, false, true, 0x7FEFFFFFFFFFFFFF},
    {"QAcceptsLargestFiniteNegative", "17976931348623157", 309, true, true, 0xFFEFFFFFFFFFFFFF},
    {"UpperBoundItselfAccepted", "1797693134862315", 309, false, false, 0x7FEFFFFFFFFFFFFB},
    // Bottom of the range: subnormal results are refused, Q or not.
    {"LeastNormalRegion", "22250738585073", -307, false, false, 0x00100000000000C8},
    {"RoundsToSubnormal", "22250738585072", -307, false, false, kRange},
    {"RoundsToSubnormalEvenWithQ", "22250738585072", -307, false, true, kRange},
    {"SubnormalMagnitude", "1", -307, false, false, kRange},
    {"LeastSubnormalMagnitude", "49", -323, false, false, kRange},
    {"FarUnderflow", "1", -998, false, false, kRange},
    {"FarUnderflowNegative", "1", -998, true, false, kRange},
    // 2^-1022 = 2.2250738585072014e-308: its 17-digit form rounds up onto it.
    {"RoundsUpToLeastNormal", "22250738585072014", -307, false, false, 0x0010000000000000},
    // Point positions: n beyond 4096 is refused before any arithmetic, and
    // E at either end of 32 bits must not wrap into the table's range.
    {"LargestTablePowerOverflows", "1", 4097, false, true, kRange},
    {"BeyondTable", "1", 4098, false, true, kRange},
    {"SmallestTablePowerUnderflows", "1", -4095, false, true, kRange},
    {"BeyondTableBelow", "1", -4096, false, true, kRange},
    {"LargestPointPosition", "9", kIntMax, false, true, kRange},
    {"SmallestPointPosition", "1234567890123456789", kIntMin, false, true, kRange},
};

class InputEdges : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputEdges, GivesBitsOrRange) {
  const InputCase& c = GetParam();
  const recordio::DecimalResult r =
      recordio::decimal_to_double(make_form(c.digits, c.point_position, c.negative, c.q_exponent));
  if (c.expected == kRange) {
    EXPECT_TRUE(r.range_error) << std::hex << bits_of(r.value);
  } else {
    EXPECT_FALSE(r.range_error);
    EXPECT_EQ(bits_of(r.value), c.expected) << std::hex << bits_of(r.value);
  }
}

INSTANTIATE_TEST_SUITE_P(DecimalToDouble, InputEdges, ::testing::ValuesIn(kInputCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A twentieth digit is dropped, not rounded: 20 digits give what their
// first 19 give, across the magnitudes where the power is a product.
TEST(DecimalToDouble, TwentiethDigitDropped) {
  for (const std::int32_t e : {-300, -20, -3, 0, 5, 19, 40, 300}) {
    const auto r19 = recordio::decimal_to_double(make_form("1234567890123456789", e));
    ASSERT_FALSE(r19.range_error) << e;
    for (const char* twenty : {"12345678901234567891", "12345678901234567899"}) {
      const auto r20 = recordio::decimal_to_double(make_form(twenty, e));
      EXPECT_FALSE(r20.range_error) << e;
      EXPECT_EQ(bits_of(r20.value), bits_of(r19.value)) << twenty << " " << e;
    }
  }
}

}  // namespace
