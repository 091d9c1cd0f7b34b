// Field encoding: a WRITE statement with a field layout, and the editors
// of its three kinds of field.
//
// A value too wide for its field is no error: the field is asterisks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "recordio/layout.h"
#include "recordio/records.h"

namespace recordio {

// A value to be written.
class ItemValue {
 public:
  enum class Kind : std::uint8_t { integer, real, character };

  static constexpr ItemValue integer(std::int32_t v) { return ItemValue(Kind::integer, v, 0.0, {}); }
  static constexpr ItemValue real(double v) { return ItemValue(Kind::real, 0, v, {}); }
  static constexpr ItemValue character(std::string_view v) { return ItemValue(Kind::character, 0, 0.0, v); }

  constexpr Kind kind() const { return kind_; }
  constexpr std::int32_t as_integer() const { return integer_; }
  constexpr double as_real() const { return real_; }
  constexpr std::string_view as_character() const { return character_; }

 private:
  constexpr ItemValue(Kind kind, std::int32_t i, double r, std::string_view c)
      : kind_(kind), integer_(i), real_(r), character_(c) {}
  Kind kind_;
  std::int32_t integer_;
  double real_;
  std::string_view character_;
};

// WRITE with a layout: encodes the values and writes each record it gives.
// Failures are never handled.
Status write_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                         std::span<const ItemValue> values);

// Iw into field (w = field.size()): right-justified, asterisks when too wide.
void encode_int_field(std::int32_t value, std::span<char> field);

// Aw into field: right-justified when shorter, its first w bytes when longer.
void encode_char_field(std::string_view value, std::span<char> field);

// Fw.d into field with d fraction digits.
void encode_real_field(double value, std::uint32_t digits, std::span<char> field);

}  // namespace recordio
