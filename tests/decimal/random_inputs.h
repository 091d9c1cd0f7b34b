// Random inputs for both conversions, the same on every platform: only the
// standard's mt19937_64, integer arithmetic and exactly rounded double
// operations, no libm function whose last bit may differ.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "form.h"
#include "recordio/decimal.h"

namespace decimal_test {

constexpr std::uint64_t kSeed = 0x20261222F05ull;
// A million inputs of each kind: about a second in the normal build, a few
// under the sanitizers; of the failures, the first few are shown.
constexpr int kIterations = 1000000;
constexpr int kShownFailures = 10;

// A digit string of 1 to 20 digits, sometimes ending in zeros; a point
// position spread over the table's range with weight near the double's
// limits (10^309 above, 10^-307 and the subnormals below) and where the
// power is exact; either sign, Q flag or not.
inline recordio::DecimalForm random_form(std::mt19937_64& random) {
  const int length = 1 + static_cast<int>(random() % 20);
  std::string digits(static_cast<std::size_t>(length), '0');
  digits[0] = static_cast<char>('1' + random() % 9);
  const int zeros_from = random() % 4 == 0 ? static_cast<int>(random() % 20) : length;
  for (int i = 1; i < length; ++i) {
    digits[static_cast<std::size_t>(i)] =
        i >= zeros_from ? '0' : static_cast<char>('0' + random() % 10);
  }
  std::int32_t e = 0;
  switch (random() % 5) {
    case 0: e = static_cast<std::int32_t>(random() % 8401) - 4200; break;
    case 1: e = 290 + static_cast<std::int32_t>(random() % 40); break;    // overflow edge
    case 2: e = -350 + static_cast<std::int32_t>(random() % 60); break;   // underflow edge
    case 3: e = -10 + static_cast<std::int32_t>(random() % 50); break;    // exact powers
    default: e = static_cast<std::int32_t>(random() % 641) - 320; break;  // the double range
  }
  const bool negative = random() % 2 == 0;
  return make_form(digits, e, negative, random() % 2 == 0);
}

inline std::string describe(const recordio::DecimalForm& form) {
  return std::string(form.negative ? "-" : "+") + "." +
         std::string(form.digits.data(), form.digit_count) + " E" +
         std::to_string(form.point_position) + (form.q_exponent ? " Q" : "");
}

// 10^k, exact for k <= 22.
inline double exact_power_of_ten(int k) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= 10.0;
  return p;
}

// Doubles of every kind: any bit pattern, subnormals, exact halves at the
// d-th fraction digit (odd multiples of 2^-(d+1)), neighbours of the
// rounding boundaries (j + 1/2) * 10^-d, typical coordinates (2^-10 to
// 2^10), and any exponent with a full significand. d <= 22.
inline double random_double(std::mt19937_64& random, int d) {
  const double sign = random() % 2 == 0 ? 1.0 : -1.0;
  switch (random() % 6) {
    case 0: return from_bits(random());
    case 1: return from_bits(random() & 0x800FFFFFFFFFFFFFull);  // subnormal or zero
    case 2: {
      const std::uint64_t bits = random();
      const auto odd = static_cast<double>((bits >> (24 + random() % 40)) | 1u);
      return sign * std::ldexp(odd, -(d + 1));
    }
    case 3: {
      const auto j = static_cast<double>(random() % 2000000000ull);
      double x = (j + 0.5) / exact_power_of_ten(d);
      for (int steps = static_cast<int>(random() % 7) - 3; steps != 0;
           steps += steps < 0 ? 1 : -1) {
        x = std::nextafter(x, steps < 0 ? 0.0 : HUGE_VAL);
      }
      return sign * x;
    }
    case 4: {
      const int exponent = static_cast<int>(random() % 21) - 10;
      return sign * std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
    }
    default: {
      const int exponent = static_cast<int>(random() % 2100) - 1075;
      return sign * std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
    }
  }
}

// d = 6 three times in four, else 0 to 20.
inline int random_fraction_digits(std::mt19937_64& random) {
  return random() % 4 != 0 ? 6 : static_cast<int>(random() % 21);
}

}  // namespace decimal_test
