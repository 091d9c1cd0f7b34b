#include "recordio/decode.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "layout_walk.h"

namespace recordio {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field of width columns from column on lies inside the record.
bool field_fits(std::uint32_t column, std::uint64_t width) {
  return column >= 1 && column + width - 1 <= kRecordLength;
}

// The w columns of a field as one run of bytes: a view of the stored
// record when the field lies inside it, else a blank-padded copy.
class FieldText {
 public:
  // The field must fit (field_fits).
  FieldText(RecordView record, std::uint32_t column, std::uint32_t width) {
    const std::string_view stored = record.stored();
    const std::size_t first = column - 1;
    if (first + width <= stored.size()) {
      text_ = stored.substr(first, width);
      return;
    }
    const std::size_t present = first < stored.size() ? stored.size() - first : 0;
    if (present != 0) std::memcpy(padded_.data(), stored.data() + first, present);
    std::memset(padded_.data() + present, ' ', width - present);
    text_ = std::string_view(padded_.data(), width);
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  std::string_view text() const { return text_; }

 private:
  std::array<char, kRecordLength> padded_;
  std::string_view text_;
};

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// The integer rules on a whole text: blanks skipped, an optional sign,
// digits accumulated toward the sign so that -2147483648 is reached.
Decoded<std::int32_t> scan_integer(std::string_view text) {
  std::size_t i = skip_blanks(text, 0);
  bool negative = false;
  bool sign = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    sign = true;
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  bool digit = false;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (!is_digit(c)) return {0, kMalformedField};
    digit = true;
    if (overflow) continue;  // still looking for a malformed character
    const int d = c - '0';
    value = value * 10 + (negative ? -d : d);
    overflow = value < kInt32Min || value > kInt32Max;
  }
  if (sign && !digit) return {0, kMalformedField};
  if (overflow) return {0, kIntegerOutOfRange};
  return {static_cast<std::int32_t>(value), 0};
}

// True when the eight bytes at p are all '0'..'9': each byte's high
// nibble is 3, and adding 6 leaves it 3 (no byte above '9'). A byte's
// carry only spills out of a byte whose high nibble is already not 3.
bool eight_digits(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  const std::uint64_t high = v & kHigh;
  const std::uint64_t high_after_six = ((v + 0x0606060606060606) & kHigh) >> 4;
  return (high | high_after_six) == 0x3333333333333333;
}

// The mantissa of a real field as it is scanned: its digits from the
// first non-zero one on (at most 20 kept), and counts for the point.
// The counts live in locals of run(): stores of digit characters could
// otherwise alias them and force a reload per character.
class Mantissa {
 public:
  explicit Mantissa(DecimalForm& form) : form_(form) {}

  // The longest run of digits and blanks from i on; gives its end.
  std::size_t run(std::string_view text, std::size_t i) {
    const std::size_t start = i;
    std::size_t blanks = 0;
    std::size_t kept = form_.digit_count;
    // Leading zeros only move the point.
    if (kept == 0) {
      for (; i < text.size() && (text[i] == '0' || text[i] == ' '); ++i) {
        if (text[i] == ' ') ++blanks;
      }
      leading_zeros_ += static_cast<std::int64_t>(i - start - blanks);
    }
    char* const digits = form_.digits.data();
    // Runs of eight digits, the common case of a coordinate field, at once.
    while (i + 8 <= text.size() && kept + 8 <= kMaxSignificantDigits &&
           eight_digits(text.data() + i)) {
      std::memcpy(digits + kept, text.data() + i, 8);
      kept += 8;
      i += 8;
    }
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (is_digit(c)) {
        if (kept < kMaxSignificantDigits) digits[kept++] = c;
      } else if (c == ' ') {
        ++blanks;
      } else {
        break;
      }
    }
    form_.digit_count = static_cast<std::uint8_t>(kept);
    characters_ += i - start;
    digits_ += static_cast<std::int64_t>(i - start - blanks);
    return i;
  }

  std::int64_t digits() const { return digits_; }  // leading zeros included
  std::int64_t leading_zeros() const { return leading_zeros_; }
  std::size_t characters() const { return characters_; }  // digits and blanks

 private:
  DecimalForm& form_;
  std::int64_t digits_ = 0;
  std::int64_t leading_zeros_ = 0;
  std::size_t characters_ = 0;
};

bool starts_exponent(char c) {
  switch (c) {
    case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q': case '+': case '-':
      return true;
    default:
      return false;
  }
}

// The exponent from text[i] (a character that starts_exponent) to the end
// of the field. A letter or '+' is stepped over and must not be the last
// character; a '-' stays as the exponent's sign.
Decoded<std::int32_t> scan_exponent(std::string_view text, std::size_t i, bool& q_flag) {
  const char c = text[i];
  q_flag = c == 'Q' || c == 'q';
  if (c != '-') {
    ++i;
    if (i == text.size()) return {0, kMalformedField};
  }
  Decoded<std::int32_t> exponent = scan_integer(text.substr(i));
  // An exponent beyond 32 bits is a malformed field, not error 37.
  if (exponent.error != 0) exponent.error = kMalformedField;
  return exponent;
}

Decoded<DecimalForm> malformed() { return {DecimalForm{}, kMalformedField}; }

// The bytes of a character item.
std::span<char> character_target(const ItemRef& item) {
  return {static_cast<char*>(item.target()), item.length()};
}

// Aw or A into a character item of length L.
int decode_character_element(RecordView record, std::uint32_t column, std::uint32_t width,
                             std::span<char> item) {
  if (width == 0 || width == item.size()) return decode_char_field(record, column, item);
  if (width > item.size()) {
    return decode_char_field(record, column + width - static_cast<std::uint32_t>(item.size()), item);
  }
  if (const int error = decode_char_field(record, column, item.first(width)); error != 0) {
    return error;
  }
  std::memset(item.data() + width, ' ', item.size() - width);
  return 0;
}

// The state of one READ: the record, the current column, the next item.
class Reader {
 public:
  Reader(RecordFiles& files, Statement statement, std::span<const ItemRef> items)
      : files_(files), statement_(statement), items_(items),
        record_(files.record(statement.connection)) {}

  bool exhausted() const { return next_ == items_.size(); }

  void skip(std::uint64_t n) { column_ = detail::add_columns(column_, n); }

  bool field(const LayoutElement& element) {
    const int error = decode_into(element, items_[next_]);
    if (error != 0) {
      result_ = files_.signal_condition(statement_, ConditionKind::error, Group::io, error);
      return false;
    }
    ++next_;
    return true;
  }

  bool next_record() {
    result_ = files_.read_record(statement_);
    if (!result_.ok()) return false;
    record_ = files_.record(statement_.connection);
    column_ = 1;
    return true;
  }

  Status result() const { return result_; }

 private:
  // Any column past 1026 behaves as 1026: every field from there, even
  // an empty one, ends beyond the record.
  std::uint32_t column() const {
    return column_ < kRecordLength + 2 ? static_cast<std::uint32_t>(column_) : kRecordLength + 2;
  }

  int decode_into(const LayoutElement& element, const ItemRef& item) {
    const std::uint32_t at = column();
    switch (element.kind) {
      case ElementKind::character: {
        if (item.kind() != ItemKind::character) return kWrongItemKind;
        const int error =
            decode_character_element(record_, at, element.width, character_target(item));
        if (error != 0) return error;
        column_ = detail::add_columns(column_, element.width != 0 ? element.width : item.length());
        return 0;
      }
      case ElementKind::integer: {
        if (item.kind() != ItemKind::integer) return kWrongItemKind;
        const Decoded<std::int32_t> decoded = decode_int_field(record_, at, element.width);
        if (decoded.error != 0) return decoded.error;
        *static_cast<std::int32_t*>(item.target()) = decoded.value;
        column_ = detail::add_columns(column_, element.width);
        return 0;
      }
      case ElementKind::real_d:
      case ElementKind::real_f: {
        if (item.kind() != ItemKind::real) return kWrongItemKind;
        const Decoded<double> decoded = decode_real_field(record_, at, element.width, element.digits);
        if (decoded.error != 0) return decoded.error;
        *static_cast<double*>(item.target()) = decoded.value;
        column_ = detail::add_columns(column_, element.width);
        return 0;
      }
      default:
        return kWrongItemKind;
    }
  }

  RecordFiles& files_;
  Statement statement_;
  std::span<const ItemRef> items_;
  std::size_t next_ = 0;
  RecordView record_;
  std::uint64_t column_ = 1;
  Status result_{};
};

}  // namespace

Status read_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                        std::span<const ItemRef> items, bool handles_conditions) {
  const Statement statement{connection, handles_conditions};
  if (!layout.valid) {
    return files.signal_condition(statement, ConditionKind::fatal, Group::fm, kLayoutNoField);
  }
  if (const Status read = files.read_record(statement); !read.ok()) return read;
  Reader reader(files, statement, items);
  switch (detail::LayoutWalk<Reader>(layout, reader).run()) {
    case detail::WalkEnd::complete:
      return Status{};
    case detail::WalkEnd::stopped:
      return reader.result();
    case detail::WalkEnd::no_field:
      break;
  }
  return files.signal_condition(statement, ConditionKind::fatal, Group::fm, kLayoutNoField);
}

int decode_char_field(RecordView record, std::uint32_t column, std::span<char> item) {
  if (!field_fits(column, item.size())) return kFieldBeyondRecord;
  const FieldText field(record, column, static_cast<std::uint32_t>(item.size()));
  if (!item.empty()) std::memcpy(item.data(), field.text().data(), item.size());
  return 0;
}

Decoded<std::int32_t> decode_int_field(RecordView record, std::uint32_t column,
                                       std::uint32_t width) {
  if (!field_fits(column, width)) return {0, kFieldBeyondRecord};
  const FieldText field(record, column, width);
  return scan_integer(field.text());
}

Decoded<DecimalForm> normalize_real_field(std::string_view field, std::uint32_t digits) {
  Decoded<DecimalForm> result;
  DecimalForm& form = result.value;
  std::size_t i = skip_blanks(field, 0);
  bool marked = false;  // a sign, a point or an exponent is written
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    form.negative = field[i] == '-';
    marked = true;
    ++i;
  }
  Mantissa mantissa(form);
  i = mantissa.run(field, i);
  const std::int64_t integer_digits = mantissa.digits();
  const bool point = i < field.size() && field[i] == '.';
  if (point) {
    marked = true;
    i = mantissa.run(field, i + 1);
  }
  std::int64_t exponent = 0;
  if (i < field.size()) {
    if (!starts_exponent(field[i])) return malformed();
    marked = true;
    const Decoded<std::int32_t> scanned = scan_exponent(field, i, form.q_exponent);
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

Decoded<double> decode_real_field(RecordView record, std::uint32_t column, std::uint32_t width,
                                  std::uint32_t digits) {
  if (!field_fits(column, width)) return {0.0, kFieldBeyondRecord};
  const FieldText field(record, column, width);
  const Decoded<DecimalForm> form = normalize_real_field(field.text(), digits);
  if (form.error != 0) return {0.0, form.error};
  if (form.value.digit_count == 0) return {0.0, 0};
  const DecimalResult converted = decimal_to_double(form.value);
  if (converted.range_error) return {0.0, kRealOutOfRange};
  return {converted.value, 0};
}

}  // namespace recordio
