#include "recordio/encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decimal_shortcut.h"
#include "layout_walk.h"
#include "walk_choice.h"
#include "recordio/decimal.h"

namespace recordio {
namespace {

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

// "00" to "99".
constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr auto kDigitPairs = make_digit_pairs();

// Copies n bytes, at most 16, in two moves of fixed size that may
// overlap: a call for a handful of digits costs more than the digits.
void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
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

// The state of one WRITE: the record being assembled, the current column,
// the high-water mark, the next value.
class Encoder {
 public:
  Encoder(std::span<const ItemValue> values, RecordSink& sink) : values_(values), sink_(sink) {}

  bool exhausted() const { return next_ == values_.size(); }

  void skip(std::uint64_t n) { column_ = detail::add_columns(column_, n); }

  bool field(const LayoutElement& element) {
    const std::uint64_t width =
        element.kind == ElementKind::character && element.width == 0
            ? values_[next_].as_character().size()
            : element.width;
    if (!fits(element.kind, column_, width)) return false;
    // Columns only grow: the bytes between the mark and this field are
    // ones nX passed over.
    if (const auto first = static_cast<std::size_t>(column_ - 1); first > high_) {
      blank(high_, first - high_);
    }
    place(element.kind, element.digits, column_, width);
    high_ = std::max(high_, static_cast<std::size_t>(column_ + width - 1));
    column_ += width;
    return true;
  }

  // Every value into the plan's fields, in order: the values are no more
  // than its fields (takes_plan).
  bool planned_fields(const FieldPlan& plan) {
    if (exhausted()) return true;
    // Every byte up to the last field is blank first: the fields are then
    // written over it, and the gaps between them are done.
    const PlannedField& last = plan.fields[values_.size() - 1];
    const std::size_t length = std::min<std::size_t>(last.column + last.width - 1u, kRecordLength);
    blank_up_to(length);
    while (!exhausted()) {
      const PlannedField& field = plan.fields[next_];
      if (!fits(field.kind, field.column, field.width)) return false;
      place(field.kind, field.digits, field.column, field.width);
    }
    // Columns only grow within a pass: the last field ends the record.
    high_ = length;
    return true;
  }

  bool next_record() {
    if (!sink_.put(std::string_view(buffer_.data(), high_))) return false;
    high_ = 0;
    column_ = 1;
    return true;
  }

  int error() const { return error_; }

 private:
  // The next value fits the field of width columns from column on: its
  // kind, and the field inside the record.
  bool fits(ElementKind kind, std::uint64_t column, std::uint64_t width) {
    if (!kind_fits(kind, values_[next_].kind())) return fail(kWrongItemKind);
    if (column + width - 1 > kRecordLength) return fail(kFieldBeyondRecord);
    return true;
  }

  // The next value into the field of width columns from column on, which
  // fits. The mark and the column are the caller's.
  void place(ElementKind kind, std::uint32_t digits, std::uint64_t column, std::uint64_t width) {
    const auto first = static_cast<std::size_t>(column - 1);
    edit(kind, digits, values_[next_],
         std::span<char>(buffer_.data() + first, static_cast<std::size_t>(width)));
    ++next_;
  }

  // The value each kind of element edits, by ElementKind: none for nX, D
  // (which edits nothing when writing) and groups.
  static constexpr std::array<int, 6> kEdits = {
      -1,                                            // skip
      static_cast<int>(ItemValue::Kind::character),  // character
      static_cast<int>(ItemValue::Kind::integer),    // integer
      -1,                                            // real_d
      static_cast<int>(ItemValue::Kind::real),       // real_f
      -1,                                            // group
  };
  static_assert(static_cast<int>(ElementKind::character) == 1 &&
                static_cast<int>(ElementKind::integer) == 2 &&
                static_cast<int>(ElementKind::real_f) == 4 && static_cast<int>(ElementKind::group) == 5);

  // A valid layout has elements of known kinds only.
  static bool kind_fits(ElementKind element, ItemValue::Kind value) {
    return kEdits[static_cast<std::size_t>(element)] == static_cast<int>(value);
  }

  static void edit(ElementKind kind, std::uint32_t digits, const ItemValue& value,
                   std::span<char> field) {
    switch (kind) {
      case ElementKind::integer:
        encode_int_field(value.as_integer(), field);
        break;
      case ElementKind::real_f:
        encode_real_field(value.as_real(), digits, field);
        break;
      default:
        encode_char_field(value.as_character(), field);
    }
  }

  // A short gap, the usual one, takes one eight-byte store: the bytes it
  // writes past the gap lie beyond the mark, in the field about to be
  // edited or the slack at the end of the buffer.
  // Bytes [0, count) blank, sixteen at a time: the bytes past count lie in
  // the slack at the end of the buffer or are written over by fields.
  void blank_up_to(std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16) std::memcpy(buffer_.data() + i, "                ", 16);
  }

  void blank(std::size_t from, std::size_t count) {
    if (count <= 8) {
      std::memcpy(buffer_.data() + from, "        ", 8);
    } else {
      std::memset(buffer_.data() + from, ' ', count);
    }
  }

  bool fail(int number) {
    error_ = number;
    return false;
  }

  std::span<const ItemValue> values_;
  RecordSink& sink_;
  std::size_t next_ = 0;
  std::array<char, kRecordLength + 16> buffer_;  // bytes [0, high_) are the record so far
  std::size_t high_ = 0;
  std::uint64_t column_ = 1;
  int error_ = 0;
};

class FileSink final : public RecordSink {
 public:
  FileSink(RecordFiles& files, Connection& connection) : files_(files), connection_(connection) {}

  bool put(std::string_view record) override {
    status_ = files_.write_record(connection_, record);
    return status_.ok();
  }

  Status status() const { return status_; }

 private:
  RecordFiles& files_;
  Connection& connection_;
  Status status_{};
};

constexpr EncodeResult kLayoutTakesNoValue{ConditionKind::fatal, Group::fm, kLayoutNoField};

// encode_record by the general walk of a valid layout. Out of line, so
// that the straight loop over a plan does not carry its frame.
[[gnu::noinline]] EncodeResult encode_walking(const FieldLayout& layout,
                                              std::span<const ItemValue> values, RecordSink& sink) {
  Encoder encoder(values, sink);
  switch (detail::LayoutWalk<Encoder>(layout, encoder).run()) {
    case detail::WalkEnd::complete:
      encoder.next_record();
      return {};
    case detail::WalkEnd::stopped:
      return {ConditionKind::error, Group::io, encoder.error()};
    case detail::WalkEnd::no_field:
      break;
  }
  return kLayoutTakesNoValue;
}

}  // namespace

EncodeResult encode_record(const FieldLayout& layout, std::span<const ItemValue> values,
                           RecordSink& sink) {
  return detail::encode_record(layout, values, sink, detail::Walk::plan_when_possible);
}

EncodeResult detail::encode_record(const FieldLayout& layout, std::span<const ItemValue> values,
                                   RecordSink& sink, Walk walk) {
  if (!layout.valid) return kLayoutTakesNoValue;
  if (!takes_plan(layout, values.size(), walk)) return encode_walking(layout, values, sink);
  Encoder encoder(values, sink);
  if (!encoder.planned_fields(layout.plan)) {
    return {ConditionKind::error, Group::io, encoder.error()};
  }
  encoder.next_record();
  return {};
}

Status write_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                         std::span<const ItemValue> values) {
  FileSink sink(files, connection);
  const EncodeResult result = encode_record(layout, values, sink);
  if (!sink.status().ok()) return sink.status();
  if (result.number == 0) return {};
  return files.signal_condition(Statement{connection, false}, result.kind, result.group,
                                result.number);
}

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
    std::memcpy(digits.data() + digits.size() - count, kDigitPairs.data() + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    count += 2;
    std::memcpy(digits.data() + digits.size() - count, kDigitPairs.data() + 2 * magnitude, 2);
  } else {
    digits[digits.size() - 1 - count++] = static_cast<char>('0' + magnitude);
  }
  const std::size_t need = count + (value < 0 ? 1u : 0u);
  if (need > field.size()) {
    fill(field, '*');
    return;
  }
  const std::size_t blanks = field.size() - need;
  leading_blanks(field, blanks);
  if (value < 0) field[blanks] = '-';
  copy_short(field.data() + field.size() - count, digits.data() + digits.size() - count, count);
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

namespace {

// A real field from the count of 10^-d units its value rounds to, the
// usual case: the sixteen digits of the count, leading zeros included,
// are the field's digits on either side of the point. false: the general
// editor decides.
bool encode_units(double value, std::uint32_t digits, std::span<char> field) {
  constexpr std::size_t kUnitDigits = 16;  // the count is below 10^16
  if (digits >= kUnitDigits || digits > field.size()) return false;
  const auto d = static_cast<std::size_t>(digits);
  const detail::FixedPointUnits rounded = detail::fixed_point_units(value, static_cast<int>(d));
  if (!rounded.taken) return false;
  const std::uint64_t units = rounded.units;
  // Below 10^8, the usual count, the first eight digits are zeros.
  const bool short_count = units < 100000000u;
  const std::uint64_t high = short_count ? 0 : detail::digit_bytes(units / 100000000u);
  const std::uint64_t low = detail::digit_bytes(short_count ? units : units % 100000000u);
  std::array<char, kUnitDigits> text;
  detail::store_digits(text.data(), high);
  detail::store_digits(text.data() + 8, low);
  // A zero digit is a zero byte: the leading zeros of a count of 10^d or more.
  const bool zero_integer_part = units < detail::kTens[d];
  const auto leading = static_cast<std::size_t>(high != 0 ? std::countr_zero(high) / 8
                                                          : 8 + std::countr_zero(low) / 8);
  const std::size_t integer_length = zero_integer_part ? 1 : kUnitDigits - leading - d;
  const bool negative = std::signbit(value) && units != 0;  // never a minus sign on zero
  const std::size_t width = field.size();
  std::size_t need = integer_length + 1 + d + (negative ? 1u : 0u);
  const bool drop_zero = need > width && zero_integer_part;
  if (drop_zero) --need;
  if (need > width) {
    fill(field, '*');
    return true;
  }
  std::size_t pos = width - need;
  leading_blanks(field, pos);
  if (negative) field[pos++] = '-';
  char* out = field.data() + pos;
  const char* const fraction = text.data() + kUnitDigits - d;
  if (!drop_zero) {
    copy_short(out, fraction - integer_length, integer_length);
    out += integer_length;
  }
  *out++ = '.';
  copy_short(out, fraction, d);
  return true;
}

}  // namespace

void encode_real_field(double value, std::uint32_t digits, std::span<char> field) {
  if (encode_units(value, digits, field)) return;
  const auto width = static_cast<std::int64_t>(field.size());
  // Beyond w fraction digits a finite value cannot fit and is asterisks
  // anyway; the class and the sign do not depend on d.
  const auto rounding = static_cast<int>(std::min<std::int64_t>({digits, width, 65535}));
  const FixedPointDigits fixed = fixed_point_digits(value, rounding);
  const bool finite = fixed.kind == FixedClass::finite;
  const bool zero_integer_part =
      finite && (fixed.exponent < 0 || (fixed.digit_count == 1 && fixed.digits[0] == '0'));
  const std::int64_t integer_length = zero_integer_part ? 1 : std::int64_t{fixed.exponent} + 1;
  const std::int64_t body = finite ? integer_length + 1 + digits : 3;
  std::int64_t need = body + (fixed.negative ? 1 : 0);
  const bool drop_zero = need > width && zero_integer_part;
  if (drop_zero) --need;
  if (need > width) {
    fill(field, '*');
    return;
  }
  auto pos = static_cast<std::size_t>(width - need);
  leading_blanks(field, pos);
  if (fixed.negative) field[pos++] = '-';
  if (!finite) {
    std::memcpy(field.data() + pos, fixed.kind == FixedClass::not_a_number ? "nan" : "inf", 3);
    return;
  }
  const PlaceDigits places(fixed);
  char* out = field.data() + pos;
  if (!drop_zero) out = places.put(integer_length - 1, integer_length, out);
  *out++ = '.';
  places.put(-1, digits, out);
}

}  // namespace recordio
