// The extended arithmetic where the conversions' own checks would miss a
// fault: the table's entries (the cross-check reads the same table),
// exact ties, the rounding bit of a quotient, rounding at 2^-1022, and the
// plain 128-bit code of targets without a native one.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "extended.h"
#include "powers.h"
#include "form.h"

namespace {

namespace ext = recordio::extended;
using decimal_test::bits_of;
using ext::Extended;

constexpr Extended make(std::uint16_t biased, std::uint64_t significand) {
  return {false, biased, significand};
}

// ---------------------------------------------------------------------------
// Each entry 10^(2^i) against the exact power, worked out in 32-bit limbs.

std::vector<std::uint32_t> exact_power_of_ten(int exponent) {
  std::vector<std::uint32_t> limbs{1};  // least significant first
  for (int i = 0; i < exponent; ++i) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
      const std::uint64_t t = std::uint64_t{limb} * 10u + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  return limbs;
}

int bit_length(const std::vector<std::uint32_t>& limbs) {
  const int top = static_cast<int>(limbs.size()) - 1;
  int bits = 32;
  while (((limbs.back() >> (bits - 1)) & 1u) == 0) --bits;
  return top * 32 + bits;
}

bool bit_at(const std::vector<std::uint32_t>& limbs, int i) {
  return ((limbs[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) != 0;
}

// The exact integer rounded to 64 significant bits, ties to even.
Extended nearest_extended(const std::vector<std::uint32_t>& limbs) {
  const int length = bit_length(limbs);
  std::uint64_t significand = 0;
  for (int i = length - 1; i >= length - 64 && i >= 0; --i) {
    significand = (significand << 1) | (bit_at(limbs, i) ? 1u : 0u);
  }
  if (length < 64) significand <<= (64 - length);
  const int round_index = length - 65;
  bool round_up = false;
  if (round_index >= 0 && bit_at(limbs, round_index)) {
    bool sticky = false;
    for (int i = 0; i < round_index; ++i) sticky = sticky || bit_at(limbs, i);
    round_up = sticky || (significand & 1u) != 0;
  }
  int exponent = length - 1;
  if (round_up && ++significand == 0) {
    significand = 1ull << 63;
    ++exponent;
  }
  return make(static_cast<std::uint16_t>(exponent + ext::kExponentBias), significand);
}

TEST(PowersOfTen, EachEntryIsNearestToExactPower) {
  for (int i = 0; i < 13; ++i) {
    const Extended expected = nearest_extended(exact_power_of_ten(1 << i));
    EXPECT_EQ(ext::kPowersOfTen[i].biased_exponent, expected.biased_exponent) << "10^" << (1 << i);
    EXPECT_EQ(ext::kPowersOfTen[i].significand, expected.significand) << "10^" << (1 << i);
    EXPECT_FALSE(ext::kPowersOfTen[i].negative);
  }
}

// The product order shows above 10^27: 10^28 = 10^4 * 10^8 * 10^16 must
// be the rounded product in that order, not the nearest extended value.
TEST(PowersOfTen, TablePowerFollowsBitOrder) {
  for (const int k : {28, 29, 31, 100, 308, 309, 1000, 4095, 4096}) {
    Extended expected = ext::from_integer(1);
    for (int i = 0; i < 13; ++i) {
      if (((k >> i) & 1) != 0) expected = ext::multiply(expected, ext::kPowersOfTen[i]);
    }
    EXPECT_EQ(ext::table_power(k), expected) << k;
  }
  EXPECT_EQ(ext::table_power(27), nearest_extended(exact_power_of_ten(27)));
}

// ---------------------------------------------------------------------------
// Rounding of products, quotients and differences.

struct ArithmeticCase {
  const char* name;
  Extended a;
  Extended b;
  Extended expected;
};

// Failures name the row.
void PrintTo(const ArithmeticCase& c, std::ostream* out) { *out << c.name; }

constexpr Extended kOne = make(0x3FFF, 0x8000000000000000);
constexpr Extended kOneAndHalf = make(0x3FFF, 0xC000000000000000);

// 1.5 * (1 + k * 2^-63) = 1.5 + 1.5 k * 2^-63: for odd k the product lies
// exactly halfway between two extended values.
const ArithmeticCase kProducts[] = {
    {"TieRoundsUpToEven", kOneAndHalf, make(0x3FFF, 0x8000000000000001),
     make(0x3FFF, 0xC000000000000002)},
    {"TieRoundsDownToEven", kOneAndHalf, make(0x3FFF, 0x8000000000000003),
     make(0x3FFF, 0xC000000000000004)},
    {"TopBitOfProductSet", make(0x3FFF, 0xFFFFFFFFFFFFFFFF), make(0x3FFF, 0xFFFFFFFFFFFFFFFF),
     make(0x4000, 0xFFFFFFFFFFFFFFFE)},
    // 1.5 * 0xAAAAAAAAAAAAAAAB * 2^-63 = 2 - 2^-64, halfway below 2.
    {"TieCarriesIntoNextBinade", kOneAndHalf, make(0x3FFF, 0xAAAAAAAAAAAAAAAB),
     make(0x4000, 0x8000000000000000)},
};

// No quotient is ever an exact tie, so the rounding bit and the remainder
// decide alone; both ways in each of the two significand orders.
const ArithmeticCase kQuotients[] = {
    {"OneThirdRoundsUp", kOne, make(0x4000, 0xC000000000000000), make(0x3FFD, 0xAAAAAAAAAAAAAAAB)},
    {"OneSeventhRoundsDown", kOne, make(0x4001, 0xE000000000000000),
     make(0x3FFC, 0x9249249249249249)},
    {"OneTenth", kOne, ext::kPowersOfTen[0], make(0x3FFB, 0xCCCCCCCCCCCCCCCD)},
    {"SevenThirdsRoundsDown", make(0x4001, 0xE000000000000000), make(0x4000, 0xC000000000000000),
     make(0x4000, 0x9555555555555555)},
    {"FifteenSeventhsRoundsUp", make(0x4002, 0xF000000000000000), make(0x4001, 0xE000000000000000),
     make(0x4000, 0x8924924924924925)},
    {"EqualSignificands", make(0x4005, 0xC800000000000000), make(0x4005, 0xC800000000000000), kOne},
    // The divisor's last bit alone: 1 / (1 + 2^-63) = 1 - 2^-63 + 2^-126 - ...
    // lies just above 1 - 2^-63, far below the halfway point above it.
    {"RemainderJustAboveZero", kOne, make(0x3FFF, 0x8000000000000001),
     make(0x3FFE, 0xFFFFFFFFFFFFFFFE)},
};

// 1 - b, for b just at, above and below half an ulp of the result.
const ArithmeticCase kDifferences[] = {
    {"TieToEvenKeepsOne", kOne, make(0x3FFF - 65, 0x8000000000000000), kOne},
    {"StickyBelowTie", kOne, make(0x3FFF - 65, 0x8000000000000001),
     make(0x3FFE, 0xFFFFFFFFFFFFFFFF)},
    {"StickyFarBelow", kOne, make(0x3FFF - 200, 0x8000000000000001), kOne},
    {"ExactCancellation", kOne, kOne, Extended{}},
    {"ExactBorrow", make(0x4019, 0xBEBC200000000000), kOne, make(0x4019, 0xBEBC1FE000000000)},
};

class Products : public ::testing::TestWithParam<ArithmeticCase> {};
class Quotients : public ::testing::TestWithParam<ArithmeticCase> {};
class Differences : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(Products, RoundOnceTiesToEven) {
  const auto& c = GetParam();
  EXPECT_EQ(ext::multiply(c.a, c.b), c.expected);
  EXPECT_EQ(ext::multiply(c.b, c.a), c.expected);
}

TEST_P(Quotients, RoundOnceToNearest) {
  const auto& c = GetParam();
  EXPECT_EQ(ext::divide(c.a, c.b), c.expected);
}

TEST_P(Differences, RoundOnceWithSticky) {
  const auto& c = GetParam();
  EXPECT_EQ(ext::subtract(c.a, c.b), c.expected);
}

const auto kCaseName = [](const auto& row) { return std::string(row.param.name); };
INSTANTIATE_TEST_SUITE_P(Extended, Products, ::testing::ValuesIn(kProducts), kCaseName);
INSTANTIATE_TEST_SUITE_P(Extended, Quotients, ::testing::ValuesIn(kQuotients), kCaseName);
INSTANTIATE_TEST_SUITE_P(Extended, Differences, ::testing::ValuesIn(kDifferences), kCaseName);

// ---------------------------------------------------------------------------
// Rounding to a double just below 2^-1022: one rounding, at the subnormal
// place, not a rounding to 53 bits first.

struct ToDoubleCase {
  const char* name;
  Extended x;
  std::uint64_t expected;
};

// Failures name the row.
void PrintTo(const ToDoubleCase& c, std::ostream* out) { *out << c.name; }

// 2^-1023 as the exponent: a significand s stands for s * 2^-1086, so the
// least subnormal 2^-1074 is 2^12 units of s.
constexpr std::uint16_t kBelowLeastNormal = 0x3FFF - 1023;

const ToDoubleCase kToDouble[] = {
    {"LeastNormal", make(0x3FFF - 1022, 0x8000000000000000), 0x0010000000000000},
    {"TieCarriesOntoLeastNormal", make(kBelowLeastNormal, 0xFFFFFFFFFFFFF800), 0x0010000000000000},
    {"TieStaysEvenSubnormal", make(kBelowLeastNormal, 0xFFFFFFFFFFFFE800), 0x000FFFFFFFFFFFFE},
    {"NoDoubleRoundingBelowTie", make(kBelowLeastNormal, 0xFFFFFFFFFFFFF7FF), 0x000FFFFFFFFFFFFF},
    {"AboveTieRoundsUp", make(kBelowLeastNormal, 0xFFFFFFFFFFFFE801), 0x000FFFFFFFFFFFFF},
    {"HalfLeastSubnormalTiesToZero", make(0x3FFF - 1075, 0x8000000000000000), 0},
    {"AboveHalfLeastSubnormal", make(0x3FFF - 1075, 0x8000000000000001), 1},
    {"FarBelowIsZero", make(0x3FFF - 1200, 0xFFFFFFFFFFFFFFFF), 0},
    {"NormalTieToEven", make(0x3FFF, 0x8000000000000400), 0x3FF0000000000000},
    {"NormalTieUp", make(0x3FFF, 0x8000000000000C00), 0x3FF0000000000002},
    {"RoundsUpToInfinity", make(0x3FFF + 1023, 0xFFFFFFFFFFFFFC00), 0x7FF0000000000000},
    {"LargestFinite", make(0x3FFF + 1023, 0xFFFFFFFFFFFFFBFF), 0x7FEFFFFFFFFFFFFF},
};

class ToDouble : public ::testing::TestWithParam<ToDoubleCase> {};

TEST_P(ToDouble, RoundsOnceWithGradualUnderflow) {
  const auto& c = GetParam();
  EXPECT_EQ(bits_of(ext::to_double(c.x)), c.expected) << std::hex << bits_of(ext::to_double(c.x));
  Extended negative = c.x;
  negative.negative = true;
  EXPECT_EQ(bits_of(ext::to_double(negative)), c.expected | (1ull << 63));
}

INSTANTIATE_TEST_SUITE_P(Extended, ToDouble, ::testing::ValuesIn(kToDouble), kCaseName);

// The short rounding for values known to be normal doubles gives the
// general one's bits: ties both ways, the carry into the next binade, the
// ends of the normal range, and random significands and exponents.
TEST(ToNormalDouble, SameAsGeneralRounding) {
  const Extended edges[] = {
      make(0x3FFF, 0x8000000000000400),        make(0x3FFF, 0x8000000000000C00),
      make(0x3FFF, 0x80000000000003FF),        make(0x3FFF, 0x8000000000000401),
      make(0x3FFF, 0xFFFFFFFFFFFFFC00),        make(0x3FFF, 0xFFFFFFFFFFFFFBFF),
      make(0x3FFF - 1022, 0x8000000000000000), make(0x3FFF - 1022, 0xFFFFFFFFFFFFFFFF),
      make(0x3FFF + 1022, 0xFFFFFFFFFFFFFFFF), make(0x3FFF + 1022, 0x8000000000000000),
  };
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 200000; ++i) {
    Extended x = i < 10 ? edges[i]
                        : make(static_cast<std::uint16_t>(0x3FFF - 1022 + random() % 2045),
                               random() | (1ull << 63));
    if (i >= 10 && i % 4 == 0) x.significand = (x.significand & ~0x7FFull) | 0x400u;  // a tie
    x.negative = i % 2 == 1;
    ASSERT_EQ(bits_of(ext::to_normal_double(x)), bits_of(ext::to_double(x)))
        << std::hex << x.biased_exponent << " " << x.significand;
  }
}

// ---------------------------------------------------------------------------
// The plain 64-bit code stands in where the compiler has no 128-bit type;
// the division instruction where there is one. Both against the compiler's
// own 128-bit arithmetic.

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 U128;

TEST(WideArithmetic, MatchesCompilerProductAndQuotient) {
  std::mt19937_64 random(20261222);
  const std::uint64_t edges[] = {0,
                                 1,
                                 2,
                                 0x7FFFFFFFFFFFFFFF,
                                 0x8000000000000000,
                                 0x8000000000000001,
                                 0xFFFFFFFF,
                                 0x100000000,
                                 0xFFFFFFFFFFFFFFFE,
                                 0xFFFFFFFFFFFFFFFF};
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = i < 100 ? edges[i % 10] : random();
    const std::uint64_t b = i < 100 ? edges[i / 10] : random();
    const U128 p = U128{a} * b;
    const ext::Wide w = ext::multiply_wide_portable(a, b);
    ASSERT_EQ(w.hi, static_cast<std::uint64_t>(p >> 64)) << a << " " << b;
    ASSERT_EQ(w.lo, static_cast<std::uint64_t>(p)) << a << " " << b;

    // Divisors with the top bit set, as the significands are, and a high
    // half below the divisor; near 2^64 the remainder's carry matters.
    const std::uint64_t d = b | (1ull << 63);
    const std::uint64_t hi = a % d;
    const std::uint64_t lo = i % 3 == 0 ? ~std::uint64_t{0} : random();
    const U128 n = (U128{hi} << 64) | lo;
    for (const ext::QuotientRemainder qr :
         {ext::divide_wide_portable(hi, lo, d), ext::divide_wide(hi, lo, d)}) {
      ASSERT_EQ(qr.quotient, static_cast<std::uint64_t>(n / d)) << hi << " " << lo << " " << d;
      ASSERT_EQ(qr.remainder, static_cast<std::uint64_t>(n % d)) << hi << " " << lo << " " << d;
    }
  }
}
#endif

}  // namespace

#if RECORDIO_NATIVE_WIDE
// ---------------------------------------------------------------------------
// The integer rounding of the fixed-point short cut: the same value as the
// extended product, and ties to even where its chunks rarely show them.

ext::NativeWide wide(std::uint64_t high, std::uint64_t low) {
  return (ext::NativeWide{high} << 64) | low;
}

struct IntegerRounding {
  const char* name;
  std::uint64_t high, low;
  std::uint64_t sig;
  int exponent;
};

void PrintTo(const IntegerRounding& c, std::ostream* out) { *out << c.name; }

class RoundTo64Bits : public ::testing::TestWithParam<IntegerRounding> {};

TEST_P(RoundTo64Bits, TiesToEven) {
  const IntegerRounding& c = GetParam();
  const ext::Binary r = ext::round_to_64_bits(wide(c.high, c.low), 0);
  EXPECT_EQ(r.sig, c.sig);
  EXPECT_EQ(r.exponent, c.exponent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTo64Bits,
    ::testing::Values(IntegerRounding{"FitsUnchanged", 0, 0x123, 0x123, 0},
                      IntegerRounding{"BelowHalfDown", 2, 0x1, 0x8000000000000000, 2},
                      IntegerRounding{"AboveHalfUp", 2, 0x3, 0x8000000000000001, 2},
                      IntegerRounding{"TieOnEvenStays", 2, 0x2, 0x8000000000000000, 2},
                      IntegerRounding{"TieOnOddUpToEven", 2, 0x6, 0x8000000000000002, 2},
                      IntegerRounding{"OneBitDroppedTie", 1, 0x3, 0x8000000000000002, 1},
                      IntegerRounding{"CarriedTo2Pow64", 3, 0xFFFFFFFFFFFFFFFF, 0x8000000000000000,
                                      3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(RoundTo64Bits, SameValueAsTheExtendedProduct) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    // Trailing zeros make exact ties likely.
    const std::uint64_t a = ((random() >> 11) | (std::uint64_t{1} << 52)) >> (random() % 40)
                                                                                 << (random() % 12);
    const std::uint64_t b = std::uint64_t{1} << 26 | (random() >> 39) << (random() % 8);
    const ext::Binary r = ext::round_to_64_bits(ext::NativeWide{a} * b, 0);
    const Extended e = ext::multiply(ext::from_integer(a), ext::from_integer(b));
    ASSERT_NE(r.sig, 0u);
    const int shift = std::countl_zero(r.sig);
    EXPECT_EQ(r.sig << shift, e.significand) << a << " * " << b;
    EXPECT_EQ(r.exponent - shift + 63, ext::unbiased_exponent(e)) << a << " * " << b;
  }
}
#endif
