// The decimal conversions on typical coordinates, beside their step-by-step
// paths (what the short cuts save) and the C library's conversions of the
// same numbers: strtod for input, snprintf("%.6f") for output. Each
// benchmark cycles through the same 4096 values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decimal_stepwise.h"
#include "recordio/decimal.h"

namespace {

constexpr std::size_t kValues = 4096;  // a power of two: index by masking

// D20.10 coordinates as field decoding delivers them: 13 significant
// digits, the point after the first 1 to 3 of them (n = -10 .. -12).
struct Coordinates {
  std::vector<recordio::DecimalForm> forms;
  std::vector<std::string> texts;
};

Coordinates make_coordinates() {
  std::mt19937_64 random(42);
  Coordinates c;
  for (std::size_t i = 0; i < kValues; ++i) {
    recordio::DecimalForm form;
    form.negative = random() % 2 == 0;
    form.digit_count = 13;
    form.digits[0] = static_cast<char>('1' + random() % 9);
    for (std::size_t j = 1; j < 13; ++j) form.digits[j] = static_cast<char>('0' + random() % 10);
    form.point_position = 1 + static_cast<std::int32_t>(random() % 3);
    std::string text = form.negative ? "-" : "";
    for (std::size_t j = 0; j < 13; ++j) {
      if (j == static_cast<std::size_t>(form.point_position)) text += '.';
      text += form.digits[j];
    }
    c.forms.push_back(form);
    c.texts.push_back(text);
  }
  return c;
}

// Coordinates in angstrom as the output writer meets them: magnitudes
// 10^-3 to 10^3, either sign.
std::vector<double> make_doubles() {
  std::mt19937_64 random(43);
  std::uniform_real_distribution<double> exponent(-3.0, 3.0);
  std::vector<double> values;
  for (std::size_t i = 0; i < kValues; ++i) {
    const double x = std::pow(10.0, exponent(random));
    values.push_back(random() % 2 == 0 ? x : -x);
  }
  return values;
}

void DecimalToDouble(benchmark::State& state) {
  const Coordinates c = make_coordinates();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recordio::decimal_to_double(c.forms[i++ & (kValues - 1)]));
  }
}
BENCHMARK(DecimalToDouble);

void DecimalToDoubleStepwise(benchmark::State& state) {
  const Coordinates c = make_coordinates();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        recordio::detail::decimal_to_double_stepwise(c.forms[i++ & (kValues - 1)]));
  }
}
BENCHMARK(DecimalToDoubleStepwise);

void Strtod(benchmark::State& state) {
  const Coordinates c = make_coordinates();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtod(c.texts[i++ & (kValues - 1)].c_str(), nullptr));
  }
}
BENCHMARK(Strtod);

void FixedPointDigits6(benchmark::State& state) {
  const std::vector<double> values = make_doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recordio::fixed_point_digits(values[i++ & (kValues - 1)], 6));
  }
}
BENCHMARK(FixedPointDigits6);

void FixedPointDigits6Stepwise(benchmark::State& state) {
  const std::vector<double> values = make_doubles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        recordio::detail::fixed_point_digits_stepwise(values[i++ & (kValues - 1)], 6));
  }
}
BENCHMARK(FixedPointDigits6Stepwise);

void SnprintfFixed6(benchmark::State& state) {
  const std::vector<double> values = make_doubles();
  std::size_t i = 0;
  char buffer[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(buffer, sizeof buffer, "%.6f", values[i++ & (kValues - 1)]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SnprintfFixed6);

}  // namespace
