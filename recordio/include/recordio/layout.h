// Field layouts in the classic shorthand, such as "(3D20.10,I5)".
//
//   nX     pass n columns            A      character field, as wide as its item
//   Iw     integer field, w columns  Aw     character field of w columns
//   Dw.d   real field for reading    Fw.d   real field for writing
//   r(...) the inner list r times    rE     a count before a field repeats it
//
// parse_layout is constexpr: a layout written as a constant is checked
// when the program is built, and the same parser serves layouts given at
// run time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace recordio {

enum class ElementKind : std::uint8_t {
  skip,       // nX: width is n
  character,  // A (width 0: the item's length) or Aw
  integer,    // Iw
  real_d,     // Dw.d
  real_f,     // Fw.d
  group,      // r(...): the span elements after it are its inner list
};

struct LayoutElement {
  ElementKind kind = ElementKind::skip;
  std::uint16_t repeat = 1;  // r
  std::uint16_t width = 0;   // w, or n for nX
  std::uint16_t digits = 0;  // d
  std::uint8_t span = 0;     // group only: number of elements of its inner list, nested ones included
};

inline constexpr std::size_t kMaxLayoutElements = 32;

// A layout as data: element 0 is the whole layout, a group with count 1;
// the elements follow in the order they are written, each group followed
// by its inner list.
struct FieldLayout {
  std::array<LayoutElement, kMaxLayoutElements> elements{};
  std::uint8_t size = 0;  // elements in use, the outer group included
  bool valid = false;     // false when the text was not a layout
};

// Parses a layout. A malformed text makes a constant evaluation fail to
// compile; at run time it gives a layout with valid == false.
constexpr FieldLayout parse_layout(std::string_view text);

}  // namespace recordio

// The parser follows here (constexpr functions live in their header).
