// Field layouts in the classic shorthand, such as "(3D20.10,I5)".
//
//   nX     pass n columns            A      character field, as wide as its item
//   Iw     integer field, w columns  Aw     character field of w columns
//   Dw.d   real field for reading    Fw.d   real field for writing
//   r(...) the inner list r times    rE     a count before a field repeats it
//
// Elements are separated by commas; blanks are ignored anywhere; letters
// may be of either case; the parentheses around the whole layout may be
// left out. Limits: n and r 1..65535, w 1..255, d 0..255, at most
// kMaxLayoutElements elements (the whole layout and each group count one).
//
// parse_layout is constexpr: a layout written as a constant is checked
// when the program is built, and the same parser serves layouts given at
// run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
  std::uint8_t span = 0;  // group only: number of elements of its inner list, nested ones included
};

inline constexpr std::size_t kMaxLayoutElements = 32;

namespace detail {

// One data field of the first pass over a layout, groups unrolled.
struct PlannedField {
  ElementKind kind = ElementKind::skip;
  std::uint16_t width = 0;
  std::uint16_t digits = 0;
  // From 1, every nX before it folded in; any column past
  // kPlanColumnBeyond is kPlanColumnBeyond, which no field fits.
  std::uint16_t column = 0;
};

inline constexpr std::size_t kMaxPlannedFields = 32;
// Past a record of 1024 bytes and an empty field after it.
inline constexpr std::uint16_t kPlanColumnBeyond = 1026;

// The field plan, an optimisation of READ and WRITE that every layout
// carries: the data fields of its first pass, in order. READ and WRITE
// with no more items than fields take them straight from here, as no
// reversion can happen. A layout with a character field as wide as
// its item (A), or with more than kMaxPlannedFields fields in its first
// pass, has no plan (usable false).
struct FieldPlan {
  std::array<PlannedField, kMaxPlannedFields> fields{};
  std::uint8_t size = 0;
  bool usable = false;
};

class FieldPlanAccess;

}  // namespace detail

// A layout as data: element 0 is the whole layout, a group with count 1;
// the elements follow in the order they are written, each group followed
// by its inner list.
//
// A layout does not change once made (its members are const), and every
// way of making one checks it: parse_layout builds only what it checks,
// and hand-made elements are checked by the constructor. So READ and
// WRITE trust valid and do not look at the elements again on each call.
class FieldLayout {
 public:
  // No elements; not valid.
  constexpr FieldLayout() = default;

  // Hand-made elements, element 0 the whole layout. Valid when their
  // structure is what parse_layout builds (elements_are_sound); otherwise
  // a layout with no elements, as for a malformed text.
  constexpr explicit FieldLayout(std::span<const LayoutElement> given);

  const std::array<LayoutElement, kMaxLayoutElements> elements{};
  const std::uint8_t size = 0;  // elements in use, the outer group included
  const bool valid = false;     // false when the text or the elements were not a layout

 private:
  friend class detail::FieldPlanAccess;
  constexpr FieldLayout(std::span<const LayoutElement> given, bool sound);

  const detail::FieldPlan plan_{};  // made with the elements; never usable when not valid
};

namespace detail {

// The plan of a layout, for READ, WRITE and their tests.
class FieldPlanAccess {
 public:
  static constexpr const FieldPlan& of(const FieldLayout& layout) { return layout.plan_; }
};

constexpr const FieldPlan& plan_of(const FieldLayout& layout) {
  return FieldPlanAccess::of(layout);
}

}  // namespace detail

// Parses a layout. A malformed text makes a constant evaluation fail to
// compile; at run time it gives a layout with valid == false and no
// elements.
constexpr FieldLayout parse_layout(std::string_view text);

// The column (from 1) where data field `field` (from 0) of the layout's
// first pass starts, every nX before it counted; 0 when the layout has no
// such field or no plan (a character field as wide as its item, or too
// many fields). A reader that only looks at a few columns takes them from
// here rather than walking the elements itself.
constexpr std::uint32_t field_column(const FieldLayout& layout, std::size_t field) {
  const detail::FieldPlan& plan = detail::plan_of(layout);
  if (!plan.usable || field >= plan.size) return 0;
  return plan.fields[field].column;
}

}  // namespace recordio

namespace recordio::detail {

constexpr std::uint32_t element_end(std::span<const LayoutElement> elements, std::uint32_t i) {
  const LayoutElement& e = elements[i];
  return e.kind == ElementKind::group ? i + 1u + e.span : i + 1u;
}

// Every element of [first, last) is of a known kind, and every group's
// inner list lies inside the list that holds it.
constexpr bool list_is_sound(std::span<const LayoutElement> elements, std::uint32_t first,
                             std::uint32_t last) {
  for (std::uint32_t i = first; i < last; i = element_end(elements, i)) {
    if (elements[i].kind > ElementKind::group) return false;
    if (elements[i].kind != ElementKind::group) continue;
    const std::uint32_t end = element_end(elements, i);
    if (end > last || !list_is_sound(elements, i + 1, end)) return false;
  }
  return true;
}

// True when the structure of elements is what parse_layout builds: at
// most kMaxLayoutElements, element 0 a group of count 1 spanning the rest,
// every element of a known kind, every group's inner list inside its
// parent's. Counts and widths are not limited here: the statements
// handle any.
constexpr bool elements_are_sound(std::span<const LayoutElement> elements) {
  if (elements.empty() || elements.size() > kMaxLayoutElements) return false;
  const LayoutElement& whole = elements[0];
  return whole.kind == ElementKind::group && whole.repeat == 1 &&
         whole.span + 1u == elements.size() &&
         list_is_sound(elements, 1, static_cast<std::uint32_t>(elements.size()));
}

// The plan of a sound layout: its first pass walked as READ and WRITE
// walk it, each data field noted with its column. No count, however
// large, makes this long: a data element's repeats stop at the first
// field past kMaxPlannedFields (no plan then, as for a field with no
// width of its own), and a group pass that adds no field adds the same
// columns each time, so it is multiplied instead of repeated.
class PlanMaker {
 public:
  constexpr explicit PlanMaker(std::span<const LayoutElement> elements) : elements_(elements) {}

  constexpr FieldPlan make() {
    plan_.usable = true;
    list(1, static_cast<std::uint32_t>(elements_.size()));
    if (!plan_.usable) return FieldPlan{};
    return plan_;
  }

 private:
  constexpr void advance(std::uint64_t n) {
    column_ = column_ + n < kPlanColumnBeyond ? column_ + n : kPlanColumnBeyond;
  }

  constexpr void list(std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t i = first; i < last && plan_.usable; i = element_end(elements_, i)) {
      const LayoutElement& e = elements_[i];
      if (e.kind == ElementKind::skip) {
        advance(e.width);
      } else if (e.kind == ElementKind::group) {
        group(i, e);
      } else {
        for (std::uint32_t r = 0; r < e.repeat && plan_.usable; ++r) field(e);
      }
    }
  }

  constexpr void group(std::uint32_t i, const LayoutElement& g) {
    for (std::uint32_t r = 0; r < g.repeat && plan_.usable; ++r) {
      const std::uint8_t fields = plan_.size;
      const std::uint64_t column = column_;
      list(i + 1, element_end(elements_, i));
      if (plan_.size == fields) {
        // Below kPlanColumnBeyond times 2^16: the product cannot wrap.
        advance((column_ - column) * (g.repeat - r - 1u));
        return;
      }
    }
  }

  constexpr void field(const LayoutElement& e) {
    if ((e.kind == ElementKind::character && e.width == 0) || plan_.size == kMaxPlannedFields) {
      plan_.usable = false;
      return;
    }
    plan_.fields[plan_.size++] =
        PlannedField{e.kind, e.width, e.digits, static_cast<std::uint16_t>(column_)};
    advance(e.width);
  }

  std::span<const LayoutElement> elements_;
  FieldPlan plan_{};
  std::uint64_t column_ = 1;
};

constexpr std::array<LayoutElement, kMaxLayoutElements> copy_elements(
    std::span<const LayoutElement> given) {
  std::array<LayoutElement, kMaxLayoutElements> elements{};
  for (std::size_t i = 0; i < given.size(); ++i) elements[i] = given[i];
  return elements;
}

}  // namespace recordio::detail

namespace recordio {

constexpr FieldLayout::FieldLayout(std::span<const LayoutElement> given)
    : FieldLayout(given, detail::elements_are_sound(given)) {}

constexpr FieldLayout::FieldLayout(std::span<const LayoutElement> given, bool sound)
    : elements(detail::copy_elements(sound ? given : std::span<const LayoutElement>{})),
      size(sound ? static_cast<std::uint8_t>(given.size()) : std::uint8_t{0}),
      valid(sound),
      plan_(sound ? detail::PlanMaker(given).make() : detail::FieldPlan{}) {}

}  // namespace recordio

// The parser: constexpr, so it lives in a header of its own.
#include "recordio/layout_parser.h"
