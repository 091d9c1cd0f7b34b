// Field decoding: a READ statement with a field layout, and the decoders
// of its three kinds of field.
//
// Blanks in numeric fields are ignored; a numeric field of blanks only is
// zero. A failing field leaves its item, and every item after it,
// unchanged; the items before it keep their new values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "recordio/decimal.h"
#include "recordio/layout.h"
#include "recordio/records.h"

namespace recordio {

enum class ItemKind : std::uint8_t { integer, real, character };

// A caller's variable to be read into.
class ItemRef {
 public:
  static ItemRef integer(std::int32_t& target) { return {ItemKind::integer, &target, 4}; }
  static ItemRef real(double& target) { return {ItemKind::real, &target, 8}; }
  static ItemRef character(std::span<char> target) {
    return {ItemKind::character, target.data(), static_cast<std::uint32_t>(target.size())};
  }

  ItemKind kind() const { return kind_; }
  void* target() const { return target_; }
  std::uint32_t length() const { return length_; }

 private:
  ItemRef(ItemKind kind, void* target, std::uint32_t length)
      : kind_(kind), target_(target), length_(length) {}
  ItemKind kind_;
  void* target_;
  std::uint32_t length_;
};

// A decoded field: value, or the error number of its failure (0: none).
template <typename T>
struct Decoded {
  T value{};
  int error = 0;
};

// READ with a layout: takes one record and decodes it into the items.
// With handles_conditions set the result is the statement result (0, -1,
// an error number); otherwise a condition ends the run.
//
// The items are taken in order, one per data element: A into a character
// item, I into an integer, D (or F) into a real; any other pairing is
// error 10. Aw into an item of length L takes the rightmost L of its w
// columns when w >= L, else its w columns followed by blanks. When the
// layout ends with items left, it reverts: a further record, and the walk
// goes on from the last group at the outermost level (or the start). A
// layout that decodes no field before it ends or reverts again, or that
// is not valid, is the fatal FM-19 whatever handles_conditions says.
Status read_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                        std::span<const ItemRef> items, bool handles_conditions);

// The field decoders: the field is the columns column .. column + w - 1
// of the blank-padded record (column counts from 1). A field that would
// end beyond kRecordLength is error 27 and nothing else is looked at.

// Copies item.size() bytes, unchanged; item is untouched on error 27.
int decode_char_field(RecordView record, std::uint32_t column, std::span<char> item);

// Iw: optional sign, digits, blanks ignored; blanks only give 0.
// Errors 7 (malformed), 27, 37 (outside 32 bits; malformed wins).
Decoded<std::int32_t> decode_int_field(RecordView record, std::uint32_t column,
                                       std::uint32_t width);

// Dw.d: normalize_real_field on the field's text, then decimal_to_double
// unless the mantissa is zero (+0.0, whatever the sign). Errors 7, 27, 38.
Decoded<double> decode_real_field(RecordView record, std::uint32_t column, std::uint32_t width,
                                  std::uint32_t digits);

// The first step of decode_real_field: the decimal form of a real field's
// exact text (all w of its bytes, blanks included) with d implied fraction
// digits. A zero mantissa gives digit_count 0. Errors 7 (malformed) and
// 38 (a point position beyond 32 bits with a non-zero digit). Does not
// allocate.
Decoded<DecimalForm> normalize_real_field(std::string_view field, std::uint32_t digits);

}  // namespace recordio
