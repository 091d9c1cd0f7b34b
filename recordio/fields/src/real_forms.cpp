// The rarer shapes of a real field: the plain shape (a sign, digits, a
// point, an exponent of any form, no blanks among them), and every other
// field, blanks anywhere, more than 20 digits, malformed ones.
#include "real_forms.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "copy_short.h"
#include "field_scan.h"

namespace recordio::detail {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The bytes of a loaded word from the n-th in memory on (n 1..7).
std::uint64_t bytes_from(std::ptrdiff_t n) {
  const auto shift = static_cast<unsigned>(8 * n);
  return std::endian::native == std::endian::little ? ~std::uint64_t{0} << shift
                                                    : ~std::uint64_t{0} >> shift;
}

// The end of the run of digits from p on in the field [begin, end),
// eight bytes at a time. Fewer than eight left are looked at as the last
// eight bytes of the field, those before p masked off, when the field has
// eight.
inline const char* digit_run_end(const char* begin, const char* p, const char* end) {
  while (end - p >= 8) {
    if (const std::uint64_t others = non_digits(load_eight(p)); others != 0) {
      return p + zero_bytes_first(others);
    }
    p += 8;
  }
  if (p == end) return p;
  if (end - begin >= 8) {
    const std::uint64_t others = non_digits(load_eight(end - 8)) & bytes_from(8 - (end - p));
    return others != 0 ? end - 8 + zero_bytes_first(others) : end;
  }
  while (p != end && digit_value(*p) <= 9) ++p;
  return p;
}

// The mantissa of a real field as it is scanned: its digits from the
// first non-zero one on (at most 20 kept), and counts for the point.
// The counts live in locals of run(): stores of digit characters could
// otherwise alias them and force a reload per character.
class Mantissa {
 public:
  explicit Mantissa(DecimalForm& form) : form_(form) {}

  // The longest run of digits and blanks from p on; gives its end.
  const char* run(const char* p, const char* end) {
    const char* const start = p;
    std::size_t blanks = 0;
    std::size_t kept = form_.digit_count;
    // Leading zeros only move the point.
    if (kept == 0) {
      for (; p != end && (*p == '0' || *p == ' '); ++p) {
        if (*p == ' ') ++blanks;
      }
      leading_zeros_ += (p - start) - static_cast<std::ptrdiff_t>(blanks);
    }
    char* const digits = form_.digits.data();
    // Runs of eight digits, the common case of a coordinate field, at once.
    while (end - p >= 8 && kept + 8 <= kMaxSignificantDigits && non_digits(load_eight(p)) == 0) {
      std::memcpy(digits + kept, p, 8);
      kept += 8;
      p += 8;
    }
    for (; p != end; ++p) {
      if (digit_value(*p) <= 9) {
        if (kept < kMaxSignificantDigits) digits[kept++] = *p;
      } else if (*p == ' ') {
        ++blanks;
      } else {
        break;
      }
    }
    form_.digit_count = static_cast<std::uint8_t>(kept);
    characters_ += p - start;
    digits_ += (p - start) - static_cast<std::ptrdiff_t>(blanks);
    return p;
  }

  std::int64_t digits() const { return digits_; }  // leading zeros included
  std::int64_t leading_zeros() const { return leading_zeros_; }
  std::int64_t characters() const { return characters_; }  // digits and blanks

 private:
  DecimalForm& form_;
  std::int64_t digits_ = 0;
  std::int64_t leading_zeros_ = 0;
  std::int64_t characters_ = 0;
};

bool starts_exponent(char c) {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q':
    case '+':
    case '-': return true;
    default: return false;
  }
}

// The exponent from *p (a byte that starts_exponent) to the end of the
// field. A letter or '+' is stepped over and must not be the last byte;
// a '-' stays as the exponent's sign.
inline Decoded<std::int32_t> scan_exponent(const char* p, const char* end, bool& q_flag) {
  const char c = *p;
  q_flag = c == 'Q' || c == 'q';
  if (c != '-') {
    ++p;
    if (p == end) return {0, kMalformedField};
  }
  // The common exponent, a sign and two digits, at once.
  if (end - p == 3 && (p[0] == '+' || p[0] == '-') && digit_value(p[1]) <= 9 &&
      digit_value(p[2]) <= 9) {
    const auto value = static_cast<std::int32_t>(digit_value(p[1]) * 10 + digit_value(p[2]));
    return {p[0] == '-' ? -value : value, 0};
  }
  Decoded<std::int32_t> exponent = scan_integer(p, end);
  // An exponent beyond 32 bits is a malformed field, not error 37.
  if (exponent.error != 0) exponent.error = kMalformedField;
  return exponent;
}

Decoded<DecimalForm> malformed() { return {DecimalForm{}, kMalformedField}; }

// An optional sign at p, stepped over: it sets the form's flag and marks
// the field as written.
const char* take_sign(const char* p, const char* end, DecimalForm& form, bool& marked) {
  if (p == end || (*p != '+' && *p != '-')) return p;
  form.negative = *p == '-';
  marked = true;
  return p + 1;
}

// The wider plain shape, of which common_form's is the most usual case:
// blanks, a sign, a run of digits, a point and a run of digits (or no
// point), an exponent of any form ("D+01", "E5", "-3", "Q+301") or none;
// no blank among them and at most 20 digits. false: the field is not of
// that shape (or is malformed), and plain_form may have been changed;
// general_form decides.
bool plain_form(std::string_view field, std::uint32_t implied, Decoded<DecimalForm>& result) {
  DecimalForm& form = result.value;
  const char* const end = field.data() + field.size();
  bool marked = false;  // a sign, a point or an exponent is written
  const char* p = take_sign(skip_blanks(field.data(), end), end, form, marked);
  const char* const integer = p;
  const char* const integer_end = digit_run_end(field.data(), p, end);
  p = integer_end;
  const bool point = p != end && *p == '.';
  const char* const fraction = point ? p + 1 : p;
  const char* const fraction_end = point ? digit_run_end(field.data(), fraction, end) : p;
  p = fraction_end;
  marked = marked || point;
  std::int64_t exponent = 0;
  if (p != end) {
    if (!starts_exponent(*p)) return false;
    marked = true;
    const Decoded<std::int32_t> scanned = scan_exponent(p, end, form.q_exponent);
    if (scanned.error != 0) return false;
    exponent = scanned.value;
  }
  const std::int64_t integer_count = integer_end - integer;
  const std::int64_t count = integer_count + (fraction_end - fraction);
  if (count > kMaxSignificantDigits || (marked && count == 0)) return false;
  // Leading zeros only move the point.
  const char* first = integer;
  while (first != integer_end && *first == '0') ++first;
  const char* fraction_first = fraction;
  if (first == integer_end) {
    while (fraction_first != fraction_end && *fraction_first == '0') ++fraction_first;
  }
  const auto kept_integer = static_cast<std::size_t>(integer_end - first);
  const auto kept_fraction = static_cast<std::size_t>(fraction_end - fraction_first);
  if (kept_integer + kept_fraction == 0) {
    result = {DecimalForm{}, 0};  // +0.0, whatever the sign
    return true;
  }
  char* const digits = form.digits.data();
  static_assert(kMaxSignificantDigits <= 24);
  copy_short(digits, first, kept_integer);
  copy_short(digits + kept_integer, fraction_first, kept_fraction);
  form.digit_count = static_cast<std::uint8_t>(kept_integer + kept_fraction);
  const std::int64_t leading_zeros = (first - integer) + (fraction_first - fraction);
  const std::int64_t before_point = point ? integer_count : count - implied;
  const std::int64_t position = before_point - leading_zeros + exponent;
  if (position < kInt32Min || position > kInt32Max) {
    result = {DecimalForm{}, kRealOutOfRange};
    return true;
  }
  form.point_position = static_cast<std::int32_t>(position);
  return true;
}

// Every field: blanks anywhere, more than 20 digits, malformed ones.
Decoded<DecimalForm> general_form(std::string_view field, std::uint32_t digits) {
  Decoded<DecimalForm> result;
  DecimalForm& form = result.value;
  const char* const end = field.data() + field.size();
  bool marked = false;  // a sign, a point or an exponent is written
  const char* p = take_sign(skip_blanks(field.data(), end), end, form, marked);
  Mantissa mantissa(form);
  p = mantissa.run(p, end);
  const std::int64_t integer_digits = mantissa.digits();
  const bool point = p != end && *p == '.';
  if (point) {
    marked = true;
    p = mantissa.run(p + 1, end);
  }
  std::int64_t exponent = 0;
  if (p != end) {
    if (!starts_exponent(*p)) return malformed();
    marked = true;
    const Decoded<std::int32_t> scanned = scan_exponent(p, end, form.q_exponent);
    if (scanned.error != 0) return malformed();
    exponent = scanned.value;
  }
  if (marked && mantissa.characters() == 0) return malformed();
  if (form.digit_count == 0) return {DecimalForm{}, 0};  // +0.0, whatever the sign
  // Wide arithmetic: digit counts reach 1024 and the exponent 32 bits.
  const std::int64_t before_point = point ? integer_digits : mantissa.digits() - digits;
  const std::int64_t position = before_point - mantissa.leading_zeros() + exponent;
  if (position < kInt32Min || position > kInt32Max) return {DecimalForm{}, kRealOutOfRange};
  form.point_position = static_cast<std::int32_t>(position);
  return result;
}

}  // namespace

// Out of line, so that the common shape, inline where the field is
// decoded, needs no frame of theirs.
Decoded<DecimalForm> other_form(std::string_view field, std::uint32_t digits) {
  Decoded<DecimalForm> result;
  if (!plain_form(field, digits, result)) result = general_form(field, digits);
  return result;
}

}  // namespace recordio::detail
