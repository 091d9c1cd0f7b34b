// The layout target's work (layout_run.h): a layout parsed, written out
// again and parsed back; values written with it, in memory and through a
// record file, and read back; one field decoded and edited again. What
// one side gives, the other must take back.
#include "layout_run.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "memory_platform.h"
#include "recordio/decode.h"
#include "recordio/encode.h"
#include "recordio/records.h"

namespace f05fuzz {
namespace {

using recordio::ElementKind;
using recordio::FieldLayout;
using recordio::ItemRef;
using recordio::ItemValue;

// The bytes of the input, taken from the front; 0 past the end.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : std::uint8_t{0}; }
  std::uint64_t word(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{byte()} << (8 * i);
    return value;
  }
  std::string_view rest() {
    const std::string_view all(reinterpret_cast<const char*>(data_) + std::min(at_, size_),
                               size_ - std::min(at_, size_));
    at_ = size_;
    return all;
  }
  std::string_view up_to(char end, std::size_t limit) {
    const std::size_t start = std::min(at_, size_);
    while (at_ < size_ && data_[at_] != static_cast<std::uint8_t>(end)) ++at_;
    const std::string_view text(reinterpret_cast<const char*>(data_) + start,
                                std::min(at_ - start, limit));
    if (at_ < size_) ++at_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The text of a layout's list [first, last), as the notation writes it.
std::string list_text(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  std::string text;
  for (std::uint32_t i = first; i < last;) {
    const recordio::LayoutElement& e = layout.elements[i];
    if (!text.empty()) text += ',';
    // Appended piece by piece: g++ 12 warns of an overlap that cannot be
    // in the sums of strings.
    if (e.kind != ElementKind::skip) text.append(std::to_string(e.repeat));
    switch (e.kind) {
      case ElementKind::skip: text.append(std::to_string(e.width)).append("X"); break;
      case ElementKind::character:
        text.append("A");
        if (e.width != 0) text.append(std::to_string(e.width));
        break;
      case ElementKind::integer: text.append("I").append(std::to_string(e.width)); break;
      case ElementKind::real_d:
      case ElementKind::real_f:
        text.append(e.kind == ElementKind::real_d ? "D" : "F").append(std::to_string(e.width));
        text.append(".").append(std::to_string(e.digits));
        break;
      case ElementKind::group:
        text.append("(").append(list_text(layout, i + 1, i + 1u + e.span)).append(")");
        break;
    }
    i = e.kind == ElementKind::group ? i + 1u + e.span : i + 1u;
  }
  return text;
}

bool same_elements(const FieldLayout& a, const FieldLayout& b) {
  if (a.size != b.size || a.valid != b.valid) return false;
  for (std::size_t i = 0; i < a.size; ++i) {
    const recordio::LayoutElement& x = a.elements[i];
    const recordio::LayoutElement& y = b.elements[i];
    if (x.kind != y.kind || x.repeat != y.repeat || x.width != y.width || x.digits != y.digits ||
        x.span != y.span) {
      return false;
    }
  }
  for (std::size_t field = 0; field <= recordio::detail::kMaxPlannedFields; ++field) {
    if (recordio::field_column(a, field) != recordio::field_column(b, field)) return false;
  }
  return true;
}

// The parsed layout written out and parsed again, and made by hand from
// its elements: the same layout each time.
std::string check_layout(std::string_view text, const FieldLayout& layout) {
  if (!layout.valid) {
    if (layout.size != 0) return "a malformed layout kept elements";
    return {};
  }
  if (layout.size == 0 || layout.elements[0].kind != ElementKind::group ||
      layout.elements[0].span + 1u != layout.size) {
    return "a layout without its outer group";
  }
  std::string again = "(";
  again.append(list_text(layout, 1, layout.size)).append(")");
  if (!same_elements(layout, recordio::parse_layout(again))) {
    return std::string("\"")
        .append(text)
        .append("\" written out as \"")
        .append(again)
        .append("\" parses otherwise");
  }
  const FieldLayout by_hand(
      std::span<const recordio::LayoutElement>(layout.elements.data(), layout.size));
  if (!same_elements(layout, by_hand)) return "the layout made from its elements differs";
  return {};
}

// The values of a WRITE; character values are printable, so that the
// records they make read back as they were written.
struct Values {
  std::vector<ItemValue> items;
  std::vector<std::string> texts;  // the character values' bytes, stable
};

Values values_of(Bytes& bytes) {
  Values values;
  values.texts.reserve(kMaxValues);
  while (values.items.size() < kMaxValues && !bytes.empty()) {
    const std::uint8_t kind = bytes.byte();
    if (kind == kValuesEnd) break;
    switch (kind % 3) {
      case 0:
        values.items.push_back(ItemValue::integer(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes.word(4)))));
        break;
      case 1: {
        double real = 0;
        const std::uint64_t pattern = bytes.word(8);
        std::memcpy(&real, &pattern, sizeof real);
        values.items.push_back(ItemValue::real(real));
        break;
      }
      default: {
        std::string text(bytes.byte(), ' ');
        for (char& c : text) c = static_cast<char>(' ' + bytes.byte() % 95);
        values.texts.push_back(std::move(text));
        values.items.push_back(ItemValue::character(values.texts.back()));
        break;
      }
    }
  }
  return values;
}

class Collected final : public recordio::RecordSink {
 public:
  bool put(std::string_view record) override {
    records.emplace_back(record);
    return true;
  }
  std::vector<std::string> records;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A point with no digit beside it: zero in a real field one column wide
// for its "0." is edited as "." alone, which no real field reads.
bool lone_point(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && (i == 0 || !is_digit(text[i - 1])) &&
        (i + 1 == text.size() || !is_digit(text[i + 1]))) {
      return true;
    }
  }
  return false;
}

// Records that may hold a field no READ takes back: asterisks for a value
// too wide, "nan" or "inf", or the lone point of an F1.0 (which the next
// field may touch).
bool unreadable(const FieldLayout& layout, const std::vector<std::string>& records) {
  for (std::size_t i = 0; i < layout.size; ++i) {
    const recordio::LayoutElement& e = layout.elements[i];
    if (e.kind == ElementKind::real_f && e.width == 1 && e.digits == 0) return true;
  }
  for (const std::string& record : records) {
    if (record.find('*') != record.npos || record.find("nan") != record.npos ||
        record.find("inf") != record.npos) {
      return true;
    }
  }
  return false;
}

// What read_with_layout gives back for the values written.
struct ReadBack {
  std::vector<std::int32_t> integers;
  std::vector<double> reals;
  std::vector<std::string> texts;
  std::vector<ItemRef> items;
};

ReadBack items_for(const std::vector<ItemValue>& values) {
  ReadBack back;
  back.integers.reserve(values.size());
  back.reals.reserve(values.size());
  back.texts.reserve(values.size());
  for (const ItemValue& value : values) {
    switch (value.kind()) {
      case ItemValue::Kind::integer:
        back.integers.push_back(0);
        back.items.push_back(ItemRef::integer(back.integers.back()));
        break;
      case ItemValue::Kind::real:
        back.reals.push_back(0);
        back.items.push_back(ItemRef::real(back.reals.back()));
        break;
      case ItemValue::Kind::character:
        back.texts.emplace_back(value.as_character().size(), '\0');
        back.items.push_back(ItemRef::character(back.texts.back()));
        break;
    }
  }
  return back;
}

std::vector<ItemValue> values_read(const std::vector<ItemValue>& values, const ReadBack& back) {
  std::vector<ItemValue> read;
  std::size_t integer = 0, real = 0, text = 0;
  for (const ItemValue& value : values) {
    switch (value.kind()) {
      case ItemValue::Kind::integer:
        read.push_back(ItemValue::integer(back.integers[integer++]));
        break;
      case ItemValue::Kind::real: read.push_back(ItemValue::real(back.reals[real++])); break;
      case ItemValue::Kind::character:
        read.push_back(ItemValue::character(back.texts[text++]));
        break;
    }
  }
  return read;
}

// Digits from the first significant one to the last written: a real field
// of more than this may decode to a neighbour of its value.
std::size_t grid_digits(std::string_view field) {
  const std::size_t first = field.find_first_of("123456789");
  if (first == field.npos) return 0;
  std::size_t count = 0;
  for (std::size_t i = first; i < field.size(); ++i) count += is_digit(field[i]) ? 1u : 0u;
  return count;
}

// Records edited from values read back, against the records first
// edited: the same, but for a real of more digits than a double holds,
// which may read back as its neighbour.
bool same_records(const std::vector<std::string>& first, const std::vector<std::string>& again) {
  if (first.size() != again.size()) return false;
  const auto numeric = [](char c) { return is_digit(c) || c == '.' || c == '-'; };
  for (std::size_t r = 0; r < first.size(); ++r) {
    const std::string& a = first[r];
    const std::string& b = again[r];
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
      if (!numeric(a[i])) {
        if (a[i] != b[i]) return false;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < a.size() && numeric(a[end])) ++end;
      const std::string_view token = std::string_view(a).substr(i, end - i);
      if (token != std::string_view(b).substr(i, end - i) &&
          (token.find('.') == token.npos || grid_digits(token) <= 14)) {
        return false;
      }
      i = end;
    }
  }
  return true;
}

// The values edited in memory, written through a record file, and read
// back with the same layout: the file holds the records edited, and the
// values read edit into the same records again.
std::string check_write_and_read(const FieldLayout& layout, const Values& values) {
  Collected edited;
  const recordio::EncodeResult result = recordio::encode_record(layout, values.items, edited);
  if (!layout.valid && (result.kind != recordio::ConditionKind::fatal ||
                        result.group != recordio::Group::fm || result.number != 19)) {
    return "a malformed layout edited values";
  }
  for (const std::string& record : edited.records) {
    if (record.size() > recordio::kRecordLength) return "a record longer than a record can be";
  }
  if (result.number != 0) return {};
  if (edited.records.size() > std::max<std::size_t>(values.items.size(), 1))
    return "more records than values";

  platform::MemoryPlatform memory;
  std::string expected;
  for (const std::string& record : edited.records) expected += record + "\r\n";
  {
    recordio::RecordFiles files(memory);
    if (!files.open_unit(7, "records", recordio::OpenStatus::unknown, recordio::Naming::as_given)
             .ok()) {
      return "the record file could not be opened in memory";
    }
    const recordio::Status written =
        recordio::write_with_layout(files, *files.unit_connection(7), layout, values.items);
    if (!written.ok()) return "WRITE failed where the editing did not";
    if (files.end_run() != 0) return "WRITE ended with a diagnostic";
  }
  if (memory.contents("records") != expected) return "WRITE wrote other records than edited";

  ReadBack back = items_for(values.items);
  recordio::RecordFiles files(memory);
  if (!files.open_unit(5, "records", recordio::OpenStatus::old, recordio::Naming::as_given).ok())
    return "the records written could not be opened";
  const recordio::Status read =
      recordio::read_with_layout(files, *files.unit_connection(5), layout, back.items, true);
  static_cast<void>(files.end_run());
  if (!read.ok()) {
    if (unreadable(layout, edited.records)) return {};
    return std::string("READ refused the records WRITE made (")
        .append(std::to_string(read.result()))
        .append(")");
  }
  Collected again;
  if (recordio::encode_record(layout, values_read(values.items, back), again).number != 0 ||
      !same_records(edited.records, again.records)) {
    return "the values read back edit into other records";
  }
  return {};
}

// One field decoded as each kind, and the value edited back into as many
// columns: it decodes to the same value again.
std::string check_field(Bytes& bytes) {
  const std::uint32_t width = bytes.byte();
  const std::uint32_t digits = bytes.byte();
  const std::uint32_t column = 1u + 4u * bytes.byte();
  const std::string_view text = bytes.rest();
  const recordio::RecordView record(text.data(), static_cast<std::uint32_t>(std::min<std::size_t>(
                                                     text.size(), recordio::kRecordLength)));
  std::array<char, 256> item{};
  const int character = recordio::decode_char_field(record, column, std::span(item).first(width));
  if (character == 0) {
    for (std::uint32_t i = 0; i < width; ++i) {
      if (item[i] != record.column(column + i)) return "a character field not copied as it was";
    }
  }
  if (width == 0) return {};
  std::array<char, 256> field{};
  const std::span<char> columns = std::span(field).first(width);
  const recordio::Decoded<std::int32_t> integer = recordio::decode_int_field(record, column, width);
  if (integer.error == 0) {
    recordio::encode_int_field(integer.value, columns);
    const recordio::RecordView edited(columns.data(), width);
    const recordio::Decoded<std::int32_t> again = recordio::decode_int_field(edited, 1, width);
    if (again.error != 0 || again.value != integer.value)
      return "an integer field edited back reads otherwise";
  }
  const recordio::Decoded<double> real = recordio::decode_real_field(record, column, width, digits);
  const std::string_view source = text.substr(std::min<std::size_t>(column - 1, text.size()));
  const recordio::Decoded<recordio::DecimalForm> form = recordio::normalize_real_field(
      source.substr(0, std::min<std::size_t>(width, source.size())), digits);
  static_cast<void>(form);
  if (real.error == 0) {
    recordio::encode_real_field(real.value, digits, columns);
    const std::string first(columns.data(), width);
    if (first.find('*') != first.npos || lone_point(first)) return {};
    const recordio::RecordView edited(first.data(), width);
    const recordio::Decoded<double> again = recordio::decode_real_field(edited, 1, width, digits);
    if (again.error != 0)
      return std::string("a real field edited back is refused: \"").append(first).append("\"");
    recordio::encode_real_field(again.value, digits, columns);
    if (grid_digits(first) <= 14 && std::string(columns.data(), width) != first)
      return std::string("a real field edited back edits otherwise: \"").append(first).append("\"");
  }
  return {};
}

}  // namespace

std::string check_layout_input(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const std::string_view text = bytes.up_to('\n', kMaxLayoutText);
  const FieldLayout layout = recordio::parse_layout(text);
  std::string problem = check_layout(text, layout);
  if (!problem.empty()) return problem;
  const Values values = values_of(bytes);
  problem = check_write_and_read(layout, values);
  if (!problem.empty()) return problem;
  return check_field(bytes);
}

}  // namespace f05fuzz
