// WRITE with a field layout: the values edited into one record by the
// field plan when it takes them, else by the general walk, then the
// record written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "layout_walk.h"
#include "recordio/encode.h"
#include "walk_choice.h"

namespace recordio {
namespace {

// The state of one WRITE: the record being assembled, the current column,
// the high-water mark, the next value.
class Encoder {
 public:
  Encoder(std::span<const ItemValue> values, RecordSink& sink) : values_(values), sink_(sink) {}

  bool exhausted() const { return next_ == values_.size(); }

  void skip(std::uint64_t n) { column_ = detail::add_columns(column_, n); }

  bool field(const LayoutElement& element) {
    const std::uint64_t width = element.kind == ElementKind::character && element.width == 0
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
  bool planned_fields(const detail::FieldPlan& plan) {
    if (exhausted()) return true;
    // Every byte up to the last field is blank first: the fields are then
    // written over it, and the gaps between them are done.
    const detail::PlannedField& last = plan.fields[values_.size() - 1];
    const std::size_t length = std::min<std::size_t>(last.column + last.width - 1u, kRecordLength);
    blank_up_to(length);
    while (!exhausted()) {
      const detail::PlannedField& field = plan.fields[next_];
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
                static_cast<int>(ElementKind::real_f) == 4 &&
                static_cast<int>(ElementKind::group) == 5);

  // A valid layout has elements of known kinds only.
  static bool kind_fits(ElementKind element, ItemValue::Kind value) {
    return kEdits[static_cast<std::size_t>(element)] == static_cast<int>(value);
  }

  static void edit(ElementKind kind, std::uint32_t digits, const ItemValue& value,
                   std::span<char> field) {
    switch (kind) {
      case ElementKind::integer: encode_int_field(value.as_integer(), field); break;
      case ElementKind::real_f: encode_real_field(value.as_real(), digits, field); break;
      default: encode_char_field(value.as_character(), field);
    }
  }

  // Bytes [0, count) blank, sixteen at a time: the bytes past count lie in
  // the slack at the end of the buffer or are written over by fields.
  void blank_up_to(std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16)
      std::memcpy(buffer_.data() + i, "                ", 16);
  }

  // A short gap, the usual one, takes one eight-byte store: the bytes it
  // writes past the gap lie beyond the mark, in the field about to be
  // edited or the slack at the end of the buffer.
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
    case detail::WalkEnd::complete: encoder.next_record(); return {};
    case detail::WalkEnd::stopped: return {ConditionKind::error, Group::io, encoder.error()};
    case detail::WalkEnd::no_field: break;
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
  if (!encoder.planned_fields(detail::plan_of(layout))) {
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

}  // namespace recordio
