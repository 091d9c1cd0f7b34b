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

  static constexpr ItemValue integer(std::int32_t v) {
    return ItemValue(Kind::integer, v, 0.0, {});
  }
  static constexpr ItemValue real(double v) { return ItemValue(Kind::real, 0, v, {}); }
  static constexpr ItemValue character(std::string_view v) {
    return ItemValue(Kind::character, 0, 0.0, v);
  }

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

// Where encode_record hands each record it gives, in order.
class RecordSink {
 public:
  // record: 0..kRecordLength bytes, no terminator. false stops the walk.
  virtual bool put(std::string_view record) = 0;

 protected:
  RecordSink() = default;
  RecordSink(const RecordSink&) = default;
  RecordSink& operator=(const RecordSink&) = default;
  ~RecordSink() = default;
};

// The condition that stopped encode_record, if any: number 0 when every
// record was given (or the sink stopped the walk; the sink knows why).
struct EncodeResult {
  ConditionKind kind = ConditionKind::error;
  Group group = Group::io;
  int number = 0;
};

// Walks the layout over the values, from a record of blanks at column 1:
// nX moves the column, a data element edits the next value into its
// columns (I an integer, F a real, A a character value, as wide as the
// value when no width is written; any other pairing, and D, is error 10);
// a field whose last column passes kRecordLength is error 27, before any
// byte of it is placed. A record is as long as its last field written: an
// nX after it does not lengthen it. With values left at the end of the
// layout, the record is given and the walk reverts (a new record, from
// the last group at the outermost level, or the start); a layout that
// edits no value before it ends or reverts again, or that is not valid,
// is the fatal FM-19. Does not allocate.
EncodeResult encode_record(const FieldLayout& layout, std::span<const ItemValue> values,
                           RecordSink& sink);

// WRITE with a layout: encode_record, each record to write_record.
// Failures are never handled.
Status write_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                         std::span<const ItemValue> values);

// The field editors fill exactly the w = field.size() bytes of field.

// Iw: right-justified, a '-' before a negative value, no sign otherwise;
// w asterisks when the digits and sign need more than w columns.
void encode_int_field(std::int32_t value, std::span<char> field);

// Aw: the bytes unchanged (NUL included), right-justified after blanks
// when shorter than w, their first w when longer.
void encode_char_field(std::string_view value, std::span<char> field);

// Fw.d: fixed_point_digits(value, d), then integer part, '.', exactly d
// fraction digits; "nan" or "inf" with the sign bit's '-'. The leading
// "0" of a value below 1 is dropped only when the field is one column
// too narrow for it; asterisks when it still does not fit. A result that
// rounds to zero has no minus sign.
void encode_real_field(double value, std::uint32_t digits, std::span<char> field);

}  // namespace recordio
