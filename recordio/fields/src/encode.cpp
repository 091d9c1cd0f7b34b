// The field editors: Iw, Aw and Fw.d into the bytes of a field.
#include "recordio/encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "copy_short.h"
#include "recordio/decimal.h"
#include "recordio/digits.h"

namespace recordio {
namespace {

using detail::copy_short;

void fill(std::span<char> field, char c) { std::memset(field.data(), c, field.size()); }

// The leading blanks of a field whose editor then writes every byte from
// count to its end. A few blanks in a field of eight or four bytes or
// more take one store; the bytes it writes past count are written over.
void leading_blanks(std::span<char> field, std::size_t count) {
  if (count <= 8 && field.size() >= 8) {
    std::memcpy(field.data(), "        ", 8);
  } else if (count <= 4 && field.size() >= 4) {
    std::memcpy(field.data(), "    ", 4);
  } else {
    std::memset(field.data(), ' ', count);
  }
}

// A right-justified field whose body, a minus sign first when negative,
// takes need bytes: blanks before it, or asterisks in the whole field
// when it does not fit. Gives where the body goes after the sign;
// nullptr for asterisks.
char* start_field(std::span<char> field, std::size_t need, bool negative) {
  if (need > field.size()) {
    fill(field, '*');
    return nullptr;
  }
  std::size_t pos = field.size() - need;
  leading_blanks(field, pos);
  if (negative) field[pos++] = '-';
  return field.data() + pos;
}

// The significant digits of a fixed-point result, read as the digit at
// each place: '0' beyond them. They stand in a run of zeros, kMargin on
// either side, so that the places of a field of usual width are one copy.
class PlaceDigits {
 public:
  explicit PlaceDigits(const FixedPointDigits& fixed)
      : count_(fixed.digit_count), exponent_(fixed.exponent) {
    std::memset(padded_.data(), '0', padded_.size());
    std::memcpy(padded_.data() + kMargin, fixed.digits.data(), fixed.digits.size());
    // Digits past digit_count are not part of the result.
    std::memcpy(padded_.data() + kMargin + count_, "0000000000000000", 16);
  }

  // Writes the digits of count places from 10^place down; gives the end.
  char* put(std::int64_t place, std::int64_t count, char* out) const {
    const std::int64_t start = std::int64_t{kMargin} + exponent_ - place;
    if (count <= 16 && start >= 0 && start + count <= std::int64_t{kPadded}) {
      copy_short(out, padded_.data() + start, static_cast<std::size_t>(count));
      return out + count;
    }
    // An index below 0 wraps to a large unsigned value: a zero too.
    auto index = static_cast<std::uint64_t>(exponent_ - place);
    for (std::int64_t k = 0; k < count; ++k, ++index) {
      *out++ = index < count_ ? padded_[kMargin + index] : '0';
    }
    return out;
  }

 private:
  static constexpr int kMargin = 16;
  static constexpr int kPadded = kMargin + 16 + kMargin;  // room for 16 zeros after digit 16
  std::array<char, std::size_t{kPadded}> padded_;
  std::uint64_t count_;
  std::int64_t exponent_;
};

// The sixteen digits of a count of 10^-d units below 10^16, leading
// zeros included, read as the digit at each place: the last stands at
// 10^-d.
class UnitDigits {
 public:
  UnitDigits(std::uint64_t units, std::size_t d) : d_(static_cast<std::int64_t>(d)) {
    // Below 10^8, the usual count, the first eight digits are zeros.
    const bool short_count = units < 100000000u;
    const std::uint64_t high = short_count ? 0 : digit_bytes(units / 100000000u);
    const std::uint64_t low = digit_bytes(short_count ? units : units % 100000000u);
    store_digits(text_.data(), high);
    store_digits(text_.data() + 8, low);
    // A zero digit is a zero byte: the leading zeros of the count.
    leading_ = high != 0 ? std::countr_zero(high) / 8 : 8 + std::countr_zero(low) / 8;
  }

  // The digits before the point, when the count is 10^d or more.
  std::int64_t integer_length() const { return kDigits - leading_ - d_; }

  // Writes the digits of count places from 10^place down, which lie
  // among the sixteen; gives the end.
  char* put(std::int64_t place, std::int64_t count, char* out) const {
    copy_short(out, text_.data() + (kDigits - 1 - d_ - place), static_cast<std::size_t>(count));
    return out + count;
  }

 private:
  static constexpr std::int64_t kDigits = 16;
  std::array<char, kDigits> text_;
  std::int64_t leading_;
  std::int64_t d_;
};

// An Fw.d field of a finite value, whichever route made its digits:
// blanks, a minus sign, the integer part, the point and d fraction
// digits. The zero before the point of a value below one goes when the
// field has no room for it; a value that still does not fit is asterisks.
// Places writes the digit of each place (put(place, count, out)).
template <typename Places>
void write_fixed(std::span<char> field, std::int64_t d, bool negative, bool zero_integer_part,
                 std::int64_t integer_length, const Places& places) {
  const auto width = static_cast<std::int64_t>(field.size());
  std::int64_t need = integer_length + 1 + d + (negative ? 1 : 0);
  const bool drop_zero = need > width && zero_integer_part;
  if (drop_zero) --need;
  char* out = start_field(field, static_cast<std::size_t>(need), negative);
  if (out == nullptr) return;
  if (!drop_zero) out = places.put(integer_length - 1, integer_length, out);
  *out++ = '.';
  places.put(-1, d, out);
}

// The usual value: the count of 10^-d units it rounds to, from the short
// route of the decimal part. false: fixed_point_digits decides.
bool encode_units(double value, std::uint32_t digits, std::span<char> field) {
  if (digits >= 16 || digits > field.size()) return false;
  const FixedPointUnits rounded = fixed_point_units(value, static_cast<int>(digits));
  if (!rounded.taken) return false;
  const UnitDigits places(rounded.units, digits);
  const bool zero_integer_part = rounded.units < kTens[digits];
  const bool negative = std::signbit(value) && rounded.units != 0;  // never a minus sign on zero
  write_fixed(field, digits, negative, zero_integer_part,
              zero_integer_part ? 1 : places.integer_length(), places);
  return true;
}

}  // namespace

void encode_int_field(std::int32_t value, std::span<char> field) {
  // The magnitude in unsigned arithmetic: -2147483648 has one.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Two digits a step, from the last.
  std::array<char, 10> digits{};
  std::size_t count = 0;
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    count += 2;
    std::memcpy(digits.data() + digits.size() - count, kDigitPairs.data() + 2 * std::size_t{pair},
                2);
  }
  if (magnitude >= 10) {
    count += 2;
    std::memcpy(digits.data() + digits.size() - count,
                kDigitPairs.data() + 2 * std::size_t{magnitude}, 2);
  } else {
    digits[digits.size() - 1 - count++] = static_cast<char>('0' + magnitude);
  }
  char* const out = start_field(field, count + (value < 0 ? 1u : 0u), value < 0);
  if (out != nullptr) copy_short<digits.size()>(out, digits.data() + digits.size() - count, count);
}

void encode_char_field(std::string_view value, std::span<char> field) {
  if (value.size() >= field.size()) {
    // The usual field, a short name, without a library call.
    if (field.size() <= 16) {
      copy_short(field.data(), value.data(), field.size());
    } else {
      std::memcpy(field.data(), value.data(), field.size());
    }
    return;
  }
  const std::size_t blanks = field.size() - value.size();
  std::memset(field.data(), ' ', blanks);
  if (!value.empty()) std::memcpy(field.data() + blanks, value.data(), value.size());
}

void encode_real_field(double value, std::uint32_t digits, std::span<char> field) {
  if (encode_units(value, digits, field)) return;
  const auto width = static_cast<std::int64_t>(field.size());
  // Beyond w fraction digits a finite value cannot fit and is asterisks
  // anyway; the class and the sign do not depend on d.
  const auto rounding = static_cast<int>(std::min<std::int64_t>({digits, width, 65535}));
  const FixedPointDigits fixed = fixed_point_digits(value, rounding);
  if (fixed.kind != FixedClass::finite) {
    // "nan" or "inf", a minus sign before it when the sign bit is set.
    char* const out = start_field(field, fixed.negative ? 4u : 3u, fixed.negative);
    if (out != nullptr) std::memcpy(out, fixed.kind == FixedClass::not_a_number ? "nan" : "inf", 3);
    return;
  }
  const bool zero_integer_part =
      fixed.exponent < 0 || (fixed.digit_count == 1 && fixed.digits[0] == '0');
  write_fixed(field, digits, fixed.negative, zero_integer_part,
              zero_integer_part ? 1 : std::int64_t{fixed.exponent} + 1, PlaceDigits(fixed));
}

}  // namespace recordio
