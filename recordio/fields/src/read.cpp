// READ with a field layout: one record, then its fields into the items,
// by the field plan when it takes them, else by the general walk.
#include <cstdint>
#include <cstring>

#include "layout_walk.h"
#include "recordio/decode.h"
#include "walk_choice.h"

namespace recordio {
namespace {

// The bytes of a character item.
std::span<char> character_target(const ItemRef& item) {
  return {static_cast<char*>(item.target()), item.length()};
}

// Aw or A into a character item of length L.
int decode_character_element(RecordView record, std::uint32_t column, std::uint32_t width,
                             std::span<char> item) {
  if (width == 0 || width == item.size()) return decode_char_field(record, column, item);
  if (width > item.size()) {
    return decode_char_field(record, column + width - static_cast<std::uint32_t>(item.size()),
                             item);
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
      : files_(files),
        statement_(statement),
        items_(items),
        record_(files.record(statement.connection)) {}

  bool exhausted() const { return next_ == items_.size(); }

  void skip(std::uint64_t n) { column_ = detail::add_columns(column_, n); }

  bool field(const LayoutElement& element) {
    // A takes as many columns as its item is long.
    const std::uint32_t width = element.kind == ElementKind::character && element.width == 0
                                    ? items_[next_].length()
                                    : element.width;
    if (!planned_field(detail::PlannedField{element.kind, element.width, element.digits,
                                            static_cast<std::uint16_t>(column())})) {
      return false;
    }
    column_ = detail::add_columns(column_, width);
    return true;
  }

  // A field whose column is known: from the plan, or the walk's column.
  bool planned_field(const detail::PlannedField& field) {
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
  bool planned_fields(const detail::FieldPlan& plan) {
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
  static_assert(detail::kPlanColumnBeyond == kRecordLength + 2);
  std::uint32_t column() const {
    return column_ < detail::kPlanColumnBeyond ? static_cast<std::uint32_t>(column_)
                                               : detail::kPlanColumnBeyond;
  }

  // Decodes the field into the item; the column is the caller's.
  int decode_into(const detail::PlannedField& element, const ItemRef& item) const {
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
        const Decoded<double> decoded =
            decode_real_field(record_, at, element.width, element.digits);
        if (decoded.error != 0) return decoded.error;
        *static_cast<double*>(item.target()) = decoded.value;
        return 0;
      }
      default: return kWrongItemKind;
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
    case detail::WalkEnd::complete: return Status{};
    case detail::WalkEnd::stopped: return reader.result();
    case detail::WalkEnd::no_field: break;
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
    return reader.planned_fields(detail::plan_of(layout)) ? Status{} : reader.result();
  }
  return read_walking(files, statement, layout, items);
}

}  // namespace recordio
