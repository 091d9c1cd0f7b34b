// Building decimal forms and reading results in the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bits.h"
#include "recordio/decimal.h"

namespace decimal_test {

// digits: up to 20 of '0'..'9', as field decoding delivers them.
inline recordio::DecimalForm make_form(std::string_view digits, std::int32_t point_position,
                                       bool negative = false, bool q_exponent = false) {
  recordio::DecimalForm form;
  form.negative = negative;
  form.digit_count = static_cast<std::uint8_t>(digits.size());
  for (std::size_t i = 0; i < digits.size() && i < form.digits.size(); ++i) {
    form.digits[i] = digits[i];
  }
  form.point_position = point_position;
  form.q_exponent = q_exponent;
  return form;
}

using f05test::bits_of;
using f05test::from_bits;

// The value in hexadecimal, every bit shown: for failure messages.
inline std::string hex_of(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

inline std::string digits_of(const recordio::FixedPointDigits& r) {
  return std::string(r.digits.data(), r.digit_count);
}

}  // namespace decimal_test
