#include "recordio/decode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "decimal_shortcut.h"
#include "layout_walk.h"
#include "walk_choice.h"

namespace recordio {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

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
      text_ = std::string_view(stored.data() + first, width);  // inside, as just checked
      return;
    }
    pad(stored, first, width);
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  std::string_view text() const { return text_; }

 private:
  // The field runs past the stored bytes: out of line, so that the usual
  // field does not carry the copy's frame.
  [[gnu::noinline]] void pad(std::string_view stored, std::size_t first, std::uint32_t width) {
    const std::size_t present = first < stored.size() ? stored.size() - first : 0;
    if (present != 0) std::memcpy(padded_.data(), stored.data() + first, present);
    std::memset(padded_.data() + present, ' ', width - present);
    text_ = std::string_view(padded_.data(), width);
  }

  std::array<char, kRecordLength> padded_;
  std::string_view text_;
};

// The scanners below walk a field with pointers into its bytes: they are
// the hot loops of reading a file.

std::uint64_t load_eight(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes in memory before the first non-zero byte of a loaded word.
int zero_bytes_first(std::uint64_t word) {
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                              : std::countl_zero(word);
  return bits / 8;
}

// Eight bytes at a time: XOR with blanks leaves zero bytes for the
// blanks, and the first non-zero byte is the first other byte.
const char* skip_blanks(const char* p, const char* end) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  while (end - p >= 8) {
    if (const std::uint64_t others = load_eight(p) ^ kBlanks; others != 0) {
      return p + zero_bytes_first(others);
    }
    p += 8;
  }
  while (p != end && *p == ' ') ++p;
  return p;
}

// The value of a digit; above 9 for any byte that is not one.
unsigned digit_value(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// The integer rules on the bytes [p, end): blanks skipped, an optional
// sign, digits. The magnitude stops growing once it passes 32 bits, which
// is enough to know it does not fit; the scan goes on to find any
// malformed byte, which wins.
Decoded<std::int32_t> scan_integer(const char* p, const char* end) {
  p = skip_blanks(p, end);
  bool negative = false;
  bool sign = false;
  if (p != end && (*p == '+' || *p == '-')) {
    sign = true;
    negative = *p == '-';
    ++p;
  }
  constexpr std::uint64_t kStopGrowing = 0xFFFFFFFF;  // times 10 plus 9 still fits 64 bits
  std::uint64_t magnitude = 0;
  bool digit = false;
  for (; p != end; ++p) {
    if (*p == ' ') continue;
    const unsigned d = digit_value(*p);
    if (d > 9) return {0, kMalformedField};
    digit = true;
    if (magnitude <= kStopGrowing) magnitude = magnitude * 10 + d;
  }
  if (sign && !digit) return {0, kMalformedField};
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return {0, kIntegerOutOfRange};
  const auto value = static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

// The usual integer field, "   12" or "  -3": blanks, an optional '-',
// one to nine digits to its end, so no range to check. false: another
// shape, which scan_integer decides.
bool plain_integer(const char* p, const char* end, std::int32_t& value) {
  p = skip_blanks(p, end);
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (p == end || end - p > 9) return false;
  std::int32_t magnitude = 0;
  for (; p != end; ++p) {
    const unsigned d = digit_value(*p);
    if (d > 9) return false;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Marks the bytes of a loaded word that are not '0'..'9': XOR with '0'
// leaves 0..9 for a digit; adding 0x76 to the low seven bits sets the top
// bit from 10 on, and cannot carry into the next byte; a byte whose top
// bit was set is no digit either.
std::uint64_t non_digits(std::uint64_t word) {
  const std::uint64_t x = word ^ 0x3030303030303030;
  return (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
}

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

// Copies n bytes, at most 24, in a few moves of fixed size that may
// overlap: a call for a handful of digits costs more than the digits.
void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    if (n > 16) std::memcpy(to + 8, from + 8, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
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
    case 'E': case 'e': case 'D': case 'd': case 'Q': case 'q': case '+': case '-':
      return true;
    default:
      return false;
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
    // A takes as many columns as its item is long.
    const std::uint32_t width = element.kind == ElementKind::character && element.width == 0
                                    ? items_[next_].length()
                                    : element.width;
    if (!planned_field(PlannedField{element.kind, element.width, element.digits,
                                    static_cast<std::uint16_t>(column())})) {
      return false;
    }
    column_ = detail::add_columns(column_, width);
    return true;
  }

  // A field whose column is known: from the plan, or the walk's column.
  bool planned_field(const PlannedField& field) {
    const int error = decode_into(field, items_[next_]);
    if (error != 0) {
      result_ = files_.signal_condition(statement_, ConditionKind::error, Group::io, error);
      return false;
    }
    ++next_;
    return true;
  }

  // Every item from the plan's fields, in order: the items are no more
  // than its fields (takes_plan).
  bool planned_fields(const FieldPlan& plan) {
    while (!exhausted()) {
      if (!planned_field(plan.fields[next_])) return false;
    }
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
  static_assert(kPlanColumnBeyond == kRecordLength + 2);
  std::uint32_t column() const {
    return column_ < kPlanColumnBeyond ? static_cast<std::uint32_t>(column_) : kPlanColumnBeyond;
  }

  // Decodes the field into the item; the column is the caller's.
  int decode_into(const PlannedField& element, const ItemRef& item) const {
    const std::uint32_t at = element.column;
    switch (element.kind) {
      case ElementKind::character: {
        if (item.kind() != ItemKind::character) return kWrongItemKind;
        return decode_character_element(record_, at, element.width, character_target(item));
      }
      case ElementKind::integer: {
        if (item.kind() != ItemKind::integer) return kWrongItemKind;
        const Decoded<std::int32_t> decoded = decode_int_field(record_, at, element.width);
        if (decoded.error != 0) return decoded.error;
        *static_cast<std::int32_t*>(item.target()) = decoded.value;
        return 0;
      }
      case ElementKind::real_d:
      case ElementKind::real_f: {
        if (item.kind() != ItemKind::real) return kWrongItemKind;
        const Decoded<double> decoded = decode_real_field(record_, at, element.width, element.digits);
        if (decoded.error != 0) return decoded.error;
        *static_cast<double*>(item.target()) = decoded.value;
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

// READ by the general walk of the layout, the record read. Out of line,
// so that the straight loop over a plan does not carry its frame.
[[gnu::noinline]] Status read_walking(RecordFiles& files, Statement statement,
                                      const FieldLayout& layout, std::span<const ItemRef> items) {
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

}  // namespace

Status read_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                        std::span<const ItemRef> items, bool handles_conditions) {
  return detail::read_with_layout(files, connection, layout, items, handles_conditions,
                                  detail::Walk::plan_when_possible);
}

Status detail::read_with_layout(RecordFiles& files, Connection& connection,
                                const FieldLayout& layout, std::span<const ItemRef> items,
                                bool handles_conditions, Walk walk) {
  const Statement statement{connection, handles_conditions};
  if (!layout.valid) {
    return files.signal_condition(statement, ConditionKind::fatal, Group::fm, kLayoutNoField);
  }
  if (const Status read = files.read_record(statement); !read.ok()) return read;
  if (takes_plan(layout, items.size(), walk)) {
    Reader reader(files, statement, items);
    return reader.planned_fields(layout.plan) ? Status{} : reader.result();
  }
  return read_walking(files, statement, layout, items);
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
  const std::string_view text = field.text();
  const char* const end = text.data() + text.size();
  if (std::int32_t value = 0; plain_integer(text.data(), end, value)) return {value, 0};
  return scan_integer(text.data(), end);
}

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
  const std::uint64_t second = n > 8 ? non_digits(load_in_field(p + 8, end)) & first_bytes(n - 8) : 0;
  const std::uint64_t third = n > 16 ? non_digits(load_in_field(p + 16, end)) & first_bytes(n - 16) : 0;
  const auto single = [](std::uint64_t marked) { return (marked & (marked - 1)) == 0; };
  if (first != 0) {
    return second == 0 && third == 0 && single(first) ? static_cast<std::size_t>(zero_bytes_first(first)) : n;
  }
  if (second != 0) return third == 0 && single(second) ? 8u + static_cast<std::size_t>(zero_bytes_first(second)) : n;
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
  const char* mantissa;    // the digits and the point
  std::size_t length;      // of the mantissa, the point included
  std::size_t point;       // where the point stands in it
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
  const std::size_t fraction_zeros = integer_zeros == point ? zeros_before(p + point + 1, exponent) : 0;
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
      value = value * detail::kTens[8] + detail::digit_word_value(load_in_field(q, end), 8);
    }
    if (r > kSingly) {
      return value * detail::kTens[r] +
             detail::digit_word_value(load_in_field(q, end), static_cast<unsigned>(r));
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
  if (shape.length - 1 > detail::kKeptDigits) return false;
  const char* const fraction = shape.mantissa + shape.point + 1;
  const std::size_t fraction_digits = shape.length - shape.point - 1;
  const std::uint64_t m =
      digits_value(shape.mantissa, shape.point, end) * detail::kTens[fraction_digits] +
      digits_value(fraction, fraction_digits, end);
  if (m == 0) {
    value = 0.0;  // +0.0, whatever the sign
    return true;
  }
  const std::int64_t n = std::int64_t{shape.exponent} - static_cast<std::int64_t>(fraction_digits);
  if (n < detail::kExactShiftMin || n > detail::kExactShiftMax) return false;
  const double magnitude = detail::exact_power_magnitude(m, static_cast<int>(n));
  value = shape.negative ? -magnitude : magnitude;
  return true;
}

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

// The rarer shapes, out of line so that the common one, inline where the
// field is decoded, needs no frame of theirs.
[[gnu::noinline]] Decoded<DecimalForm> other_form(std::string_view field, std::uint32_t digits) {
  Decoded<DecimalForm> result;
  if (!plain_form(field, digits, result)) result = general_form(field, digits);
  return result;
}

inline Decoded<DecimalForm> normalize(std::string_view field, std::uint32_t digits) {
  // One result object, built in place: the usual field is never copied.
  Decoded<DecimalForm> result;
  if (CommonShape shape; common_shape(field, shape)) {
    common_form(shape, result);
  } else {
    result = other_form(field, digits);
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
