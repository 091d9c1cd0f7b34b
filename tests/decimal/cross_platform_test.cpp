// The same results on every target: a digest of both conversions over a
// million random inputs each, compared with the digest another machine
// gave for the same inputs (scripts/cross-test.sh passes the digest of
// the x86-64 build, whose results the long double cross-check vouches
// for, to the aarch64 build). Without a digest to compare with, the test
// reports its own digest and is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "form.h"
#include "random_inputs.h"
#include "recordio/decimal.h"

namespace {

using decimal_test::kIterations;

// FNV-1a, 64 bits.
class Digest {
 public:
  void add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      state_ ^= (value >> (8 * i)) & 0xFFu;
      state_ *= 0x100000001B3ull;
    }
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(state_));
    return text;
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

std::string digest_of_both_conversions() {
  Digest digest;
  std::mt19937_64 random(decimal_test::kSeed);
  for (int i = 0; i < kIterations; ++i) {
    const recordio::DecimalResult r =
        recordio::decimal_to_double(decimal_test::random_form(random));
    digest.add(r.range_error ? 1u : 0u);
    digest.add(r.range_error ? 0u : decimal_test::bits_of(r.value));
  }
  for (int i = 0; i < kIterations; ++i) {
    const int d = decimal_test::random_fraction_digits(random);
    const recordio::FixedPointDigits r =
        recordio::fixed_point_digits(decimal_test::random_double(random, d), d);
    digest.add(static_cast<std::uint64_t>(r.kind) << 8 | (r.negative ? 1u : 0u));
    if (r.kind != recordio::FixedClass::finite) continue;
    digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.exponent)));
    for (const char c : decimal_test::digits_of(r)) digest.add(static_cast<unsigned char>(c));
    digest.add(0xFFu);  // end of digits
  }
  return digest.hex();
}

TEST(CrossPlatform, SameResultsAsAnotherTarget) {
  const std::string digest = digest_of_both_conversions();
  const char* expected = std::getenv("F05_DECIMAL_DIGEST");
  if (expected == nullptr || *expected == '\0') {
    GTEST_SKIP() << "no digest to compare with; this target's digest: " << digest;
  }
  EXPECT_EQ(digest, expected);
}

}  // namespace
