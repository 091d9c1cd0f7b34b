// Field decoding: a READ statement with a field layout, and the decoders
// of its three kinds of field.
//
// Blanks in numeric fields are ignored; a numeric field of blanks only is
// zero. A failing field leaves its item, and every item after it,
// unchanged; the items before it keep their new values.
#pragma once

#include <cstdint>
#include <span>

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
Status read_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                        std::span<const ItemRef> items, bool handles_conditions);

// Copies item.size() bytes from column on, unchanged. Error 27 past the record.
int decode_char_field(RecordView record, std::uint32_t column, std::span<char> item);

// Iw from column on. Errors 7, 27, 37.
Decoded<std::int32_t> decode_int_field(RecordView record, std::uint32_t column,
                                       std::uint32_t width);

// Dw.d from column on. Errors 7, 27, 38.
Decoded<double> decode_real_field(RecordView record, std::uint32_t column, std::uint32_t width,
                                  std::uint32_t digits);

}  // namespace recordio
