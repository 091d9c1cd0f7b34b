// The integer and real field editors checked against plain reference
// editors that build the text as a string, over random values, widths and
// fraction digits (fixed seed, so a failure can be replayed). The widths
// cross the four- and eight-byte stores that lay down leading blanks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "recordio/decimal.h"
#include "recordio/encode.h"

namespace {

// Text exactly as wide as the field fits; one character more turns the whole field into asterisks,
// so "-1000" in 4 columns is "****".
std::string right_justified(const std::string& text, std::size_t width) {
  if (text.size() > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

std::string reference_integer(std::int32_t value, std::size_t width) {
  return right_justified(std::to_string(value), width);
}

// Takes the rounded digits from fixed_point_digits and does the layout itself: sign, integer part,
// point, fraction, then the optional leading zero.
std::string reference_real(double value, std::uint32_t digits, std::size_t width) {
  // Capping at width cannot change the result: with more fraction digits than columns, the
  // fraction loop below still writes them all and the text becomes asterisks.
  const int rounding = static_cast<int>(std::min<std::size_t>({digits, width, 65535}));
  const recordio::FixedPointDigits f = recordio::fixed_point_digits(value, rounding);
  const std::string sign = f.negative ? "-" : "";
  if (f.kind != recordio::FixedClass::finite) {
    return right_justified(sign + (f.kind == recordio::FixedClass::not_a_number ? "nan" : "inf"),
                           width);
  }
  // Gives the digit at a power of ten, with '0' outside the stored ones. For digits 123456 and
  // exponent 2, place 0 is index 2, '3', and place -4 is index 6, past the end, '0'.
  auto digit = [&](std::int64_t place) {
    const std::int64_t index = f.exponent - place;
    return index >= 0 && index < f.digit_count ? f.digits[static_cast<std::size_t>(index)] : '0';
  };
  const bool zero_integer_part = f.exponent < 0 || (f.digit_count == 1 && f.digits[0] == '0');
  std::string integer;
  for (std::int64_t place = zero_integer_part ? 0 : f.exponent; place >= 0; --place) {
    integer += digit(place);
  }
  std::string fraction;
  // Widened to a signed type before the minus, since negating the unsigned count would wrap. With
  // digits 0 the loop does not run and the text ends in the point.
  for (std::int64_t place = -1; place >= -std::int64_t{digits}; --place) fraction += digit(place);
  std::string text = sign + integer + "." + fraction;
  // -0.5 with 6 digits is "-0.500000", 9 columns; in a field of 8 it becomes "-.500000". If that
  // is still too wide, asterisks follow.
  if (text.size() > width && zero_integer_part) text = sign + "." + fraction;
  return right_justified(text, width);
}

TEST(EditReference, IntegerFieldsMatchReference) {
  std::mt19937_64 random(0xED172026);
  std::uniform_int_distribution<int> digits(0, 10);
  std::uniform_int_distribution<std::size_t> width(1, 20);
  for (int n = 0; n < 100000; ++n) {
    // Magnitudes of every length, both signs, the limits now and then.
    const auto magnitude = static_cast<std::int64_t>(random() % 10000000000u) /
                           static_cast<std::int64_t>(std::pow(10, digits(random)));
    std::int64_t wide = (n % 2 == 0) ? magnitude : -magnitude;
    if (n % 97 == 0) wide = std::numeric_limits<std::int32_t>::min();
    // Where n is a multiple of both 97 and 89, as at 0, this later line wins.
    if (n % 89 == 0) wide = std::numeric_limits<std::int32_t>::max();
    // Magnitudes run up to 9999999999, so they are clamped before the cast to 32 bits.
    const auto value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const std::size_t w = width(random);
    std::string field(w, '#');
    recordio::encode_int_field(value, field);
    ASSERT_EQ(field, reference_integer(value, w)) << value << " I" << w;
  }
}

TEST(EditReference, RealFieldsMatchReference) {
  std::mt19937_64 random(0xF10A2026);
  std::uniform_real_distribution<double> mantissa(0.0, 10.0);
  std::uniform_int_distribution<int> exponent(-9, 9);
  std::uniform_int_distribution<std::uint32_t> digits(0, 9);
  std::uniform_int_distribution<std::size_t> width(1, 20);
  for (int n = 0; n < 100000; ++n) {
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    if (n % 2 == 1) value = -value;
    // Brings in NaNs, infinities and extreme exponents, which the product above cannot reach as it
    // stays near or below 10^10.
    if (n % 101 == 0) value = std::bit_cast<double>(random());  // any bit pattern
    const std::uint32_t d = digits(random);
    const std::size_t w = width(random);
    std::string field(w, '#');
    recordio::encode_real_field(value, d, field);
    ASSERT_EQ(field, reference_real(value, d, w))
        << std::hexfloat << value << " F" << w << '.' << d;
  }
}

}  // namespace
