// The real field decoder: the common shape a coordinate file writes,
// straight to its value by the short route of the decimal part, or to
// its form; the rarer shapes to their form (real_forms.cpp); a form then
// to its value by decimal_to_double.
#include "recordio/decode.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "copy_short.h"
#include "field_scan.h"
#include "real_forms.h"
#include "recordio/digits.h"

namespace recordio {

using detail::copy_short;
using detail::digit_value;
using detail::field_fits;
using detail::FieldText;
using detail::load_eight;
using detail::non_digits;
using detail::skip_blanks;
using detail::zero_bytes_first;

namespace {

// The bytes [0, n) of a loaded word.
std::uint64_t first_bytes(std::size_t n) {
  if (n >= 8) return ~std::uint64_t{0};
  const auto shift = static_cast<unsigned>(8 * n);
  return std::endian::native == std::endian::little ? ~(~std::uint64_t{0} << shift)
                                                    : ~(~std::uint64_t{0} >> shift);
}

// The eight bytes from q on, q inside a field of at least eight bytes
// that ends at end: past the end they are zero bytes, the field's last
// eight bytes moved down, so nothing outside the field is read.
std::uint64_t load_in_field(const char* q, const char* end) {
  if (end - q >= 8) return load_eight(q);
  const auto shift = static_cast<unsigned>(8 * (q - (end - 8)));
  const std::uint64_t word = load_eight(end - 8);
  return std::endian::native == std::endian::little ? word >> shift : word << shift;
}

// The only byte of [p, p + n) that is not a digit, or n when there is
// none or more than one. n <= 24, inside a field of at least eight bytes
// that ends at end.
inline std::size_t only_non_digit(const char* p, std::size_t n, const char* end) {
  const std::uint64_t first = non_digits(load_in_field(p, end)) & first_bytes(n);
  const std::uint64_t second =
      n > 8 ? non_digits(load_in_field(p + 8, end)) & first_bytes(n - 8) : 0;
  const std::uint64_t third =
      n > 16 ? non_digits(load_in_field(p + 16, end)) & first_bytes(n - 16) : 0;
  const auto single = [](std::uint64_t marked) { return (marked & (marked - 1)) == 0; };
  if (first != 0) {
    return second == 0 && third == 0 && single(first)
               ? static_cast<std::size_t>(zero_bytes_first(first))
               : n;
  }
  if (second != 0)
    return third == 0 && single(second) ? 8u + static_cast<std::size_t>(zero_bytes_first(second))
                                        : n;
  if (third != 0 && single(third)) return 16u + static_cast<std::size_t>(zero_bytes_first(third));
  return n;
}

// The '0' bytes at the start of [p, end).
std::size_t zeros_before(const char* p, const char* end) {
  const char* q = p;
  while (q != end && *q == '0') ++q;
  return static_cast<std::size_t>(q - p);
}

bool is_exponent_letter(char c) { return c == 'D' || c == 'd' || c == 'E' || c == 'e'; }

// The shape a coordinate file writes, "  -0.1234567890D+01" in a field of
// 8 columns or more: blanks, an optional sign, digits with one point among
// them (at most 20 digits), an exponent letter D or E, a sign and two
// digits, nothing after them.
struct CommonShape {
  const char* mantissa;  // the digits and the point
  std::size_t length;    // of the mantissa, the point included
  std::size_t point;     // where the point stands in it
  bool negative;
  std::int32_t exponent;
};

// true with shape set when the field is of the common shape; shape
// untouched otherwise. Inline: it is the hot path of reading a file.
[[gnu::always_inline]] inline bool common_shape(std::string_view field, CommonShape& shape) {
  if (field.size() < 8) return false;
  const char* const end = field.data() + field.size();
  const char* p = skip_blanks(field.data(), end);
  if (end - p < 6) return false;
  const char* const exponent = end - 4;
  if (!is_exponent_letter(exponent[0]) || (exponent[1] != '+' && exponent[1] != '-') ||
      digit_value(exponent[2]) > 9 || digit_value(exponent[3]) > 9) {
    return false;
  }
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const auto length = static_cast<std::size_t>(exponent - p);
  if (length < 2 || length > kMaxSignificantDigits + 1u) return false;
  const std::size_t point = only_non_digit(p, length, end);
  if (point == length || p[point] != '.') return false;
  const auto scale =
      static_cast<std::int32_t>(digit_value(exponent[2]) * 10 + digit_value(exponent[3]));
  shape = {p, length, point, negative, exponent[1] == '-' ? -scale : scale};
  return true;
}

// The form of a field of the common shape.
void common_form(const CommonShape& shape, Decoded<DecimalForm>& result) {
  const char* const p = shape.mantissa;
  const std::size_t point = shape.point;
  const char* const exponent = p + shape.length;
  // Leading zeros only move the point.
  const std::size_t integer_zeros = zeros_before(p, p + point);
  const std::size_t fraction_zeros =
      integer_zeros == point ? zeros_before(p + point + 1, exponent) : 0;
  const std::size_t kept_integer = point - integer_zeros;
  const std::size_t kept_fraction = shape.length - point - 1 - fraction_zeros;
  result = {};
  if (kept_integer + kept_fraction == 0) return;  // +0.0, whatever the sign
  DecimalForm& form = result.value;
  form.negative = shape.negative;
  copy_short(form.digits.data(), p + integer_zeros, kept_integer);
  copy_short(form.digits.data() + kept_integer, p + point + 1 + fraction_zeros, kept_fraction);
  form.digit_count = static_cast<std::uint8_t>(kept_integer + kept_fraction);
  form.point_position =
      static_cast<std::int32_t>(point - integer_zeros - fraction_zeros) + shape.exponent;
}

// The integer the r digits from q on spell (r <= 19), q inside a field of
// at least eight bytes that ends at end: eight at a time, and a few left
// over, the usual integer part among them, singly.
[[gnu::always_inline]] inline std::uint64_t digits_value(const char* q, std::size_t r,
                                                         const char* end) {
  constexpr std::size_t kSingly = 3;  // fewer digits than a word's worth of work
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; r >= 8; r -= 8, q += 8) {
      value = value * kTens[8] + digit_word_value(load_in_field(q, end), 8);
    }
    if (r > kSingly) {
      return value * kTens[r] + digit_word_value(load_in_field(q, end), static_cast<unsigned>(r));
    }
  }
  for (; r != 0; --r, ++q) value = value * 10u + digit_value(*q);
  return value;
}

// A field of the common shape whose value decimal_to_double would take by
// its short cut, decoded without spelling its form: at most 19 digits
// spell M whole (leading zeros add nothing to it) and the shift is the
// exponent less the fraction digits, as the form would give them. false:
// the form is needed.
[[gnu::always_inline]] inline bool common_value(const CommonShape& shape, const char* end,
                                                double& value) {
  if (shape.length - 1 > kCountedDigits) return false;
  const char* const fraction = shape.mantissa + shape.point + 1;
  const std::size_t fraction_digits = shape.length - shape.point - 1;
  const std::uint64_t m = digits_value(shape.mantissa, shape.point, end) * kTens[fraction_digits] +
                          digits_value(fraction, fraction_digits, end);
  if (m == 0) {
    value = 0.0;  // +0.0, whatever the sign
    return true;
  }
  const std::int64_t n = std::int64_t{shape.exponent} - static_cast<std::int64_t>(fraction_digits);
  double magnitude = 0.0;
  if (!decimal_magnitude(m, n, magnitude)) return false;
  value = shape.negative ? -magnitude : magnitude;
  return true;
}

inline Decoded<DecimalForm> normalize(std::string_view field, std::uint32_t digits) {
  // One result object, built in place: the usual field is never copied.
  Decoded<DecimalForm> result;
  if (CommonShape shape; common_shape(field, shape)) {
    common_form(shape, result);
  } else {
    result = detail::other_form(field, digits);
  }
  return result;
}

}  // namespace

Decoded<DecimalForm> normalize_real_field(std::string_view field, std::uint32_t digits) {
  return normalize(field, digits);
}

namespace {

// Every field the short cut below does not take: its form, then the
// conversion. Out of line, so that the usual field carries none of this.
[[gnu::noinline]] Decoded<double> decode_real_form(RecordView record, std::uint32_t column,
                                                   std::uint32_t width, std::uint32_t digits) {
  const FieldText field(record, column, width);
  const Decoded<DecimalForm> form = normalize(field.text(), digits);
  if (form.error != 0) return {0.0, form.error};
  if (form.value.digit_count == 0) return {0.0, 0};
  const DecimalResult converted = decimal_to_double(form.value);
  if (converted.range_error) return {0.0, kRealOutOfRange};
  return {converted.value, 0};
}

}  // namespace

Decoded<double> decode_real_field(RecordView record, std::uint32_t column, std::uint32_t width,
                                  std::uint32_t digits) {
  if (!field_fits(column, width)) return {0.0, kFieldBeyondRecord};
  // The usual field, stored whole and of the common shape, straight to its value.
  if (const std::string_view stored = record.stored(); column - 1u + width <= stored.size()) {
    const std::string_view text(stored.data() + (column - 1u), width);
    double value = 0.0;
    if (CommonShape shape;
        common_shape(text, shape) && common_value(shape, text.data() + width, value)) {
      return {value, 0};
    }
  }
  return decode_real_form(record, column, width, digits);
}

}  // namespace recordio
