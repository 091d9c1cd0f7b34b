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
  std::uint8_t span = 0;     // group only: number of elements of its inner list, nested ones included
};

inline constexpr std::size_t kMaxLayoutElements = 32;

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
inline constexpr std::uint16_t kPlanColumnBeyond = 1026;  // past a record of 1024 bytes and an empty field after it

// The data fields of the first pass over a layout, in order: READ and
// WRITE with no more items than fields take them straight from here, as
// no reversion can happen. A layout with a character field as wide as
// its item (A), or with more than kMaxPlannedFields fields in its first
// pass, has no plan (usable false).
struct FieldPlan {
  std::array<PlannedField, kMaxPlannedFields> fields{};
  std::uint8_t size = 0;
  bool usable = false;
};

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
  const FieldPlan plan{};       // made with the elements; never usable when not valid

 private:
  constexpr FieldLayout(std::span<const LayoutElement> given, bool sound);
};

// Parses a layout. A malformed text makes a constant evaluation fail to
// compile; at run time it gives a layout with valid == false and no
// elements.
constexpr FieldLayout parse_layout(std::string_view text);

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
      plan(sound ? detail::PlanMaker(given).make() : FieldPlan{}) {}

}  // namespace recordio

// The parser follows here (constexpr functions live in their header).

namespace recordio::detail {

// Deliberately not constexpr: reached while a constant is being evaluated,
// it stops the build, and the compiler's message names it.
inline void layout_text_is_malformed() {}

class LayoutParser {
 public:
  constexpr explicit LayoutParser(std::string_view text) : text_(text) {}

  constexpr FieldLayout parse() {
    std::size_t first = 0;
    std::size_t last = text_.size();
    strip_outer_parentheses(first, last);
    pos_ = first;
    end_ = last;
    push(LayoutElement{ElementKind::group, 1, 0, 0, 0});
    parse_list();
    if (!failed_ && peek() != kEnd) fail();
    if (failed_) {
      layout_text_is_malformed();
      return FieldLayout{};
    }
    elements_[0].span = static_cast<std::uint8_t>(size_ - 1);
    return FieldLayout(std::span<const LayoutElement>(elements_.data(), size_));
  }

 private:
  static constexpr char kEnd = '\0';
  static constexpr std::uint32_t kMaxCount = 65535;
  static constexpr std::uint32_t kMaxWidth = 255;

  // "(...)" around the whole text, when its closing parenthesis is the
  // last character; otherwise the text is a list as it stands.
  constexpr void strip_outer_parentheses(std::size_t& first, std::size_t& last) const {
    while (first < last && text_[first] == ' ') ++first;
    while (last > first && text_[last - 1] == ' ') --last;
    if (first == last || text_[first] != '(' || text_[last - 1] != ')') return;
    int depth = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (text_[i] == '(') ++depth;
      if (text_[i] == ')' && --depth == 0) {
        if (i == last - 1) {
          ++first;
          --last;
        }
        return;
      }
    }
  }

  // The next character that is not a blank, upper-cased; kEnd at the end.
  constexpr char peek() {
    while (pos_ < end_ && text_[pos_] == ' ') ++pos_;
    if (pos_ >= end_) return kEnd;
    const char c = text_[pos_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }

  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

  constexpr void fail() { failed_ = true; }

  // A run of digits, limit included; fails on none or beyond the limit.
  constexpr std::uint16_t number(std::uint32_t low, std::uint32_t high) {
    if (!is_digit(peek())) {
      fail();
      return 0;
    }
    std::uint32_t value = 0;
    while (is_digit(peek())) {
      if (value <= high) value = value * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      ++pos_;
    }
    if (value < low || value > high) fail();
    return static_cast<std::uint16_t>(value);
  }

  constexpr void push(LayoutElement element) {
    if (size_ == kMaxLayoutElements) {
      fail();
      return;
    }
    elements_[size_++] = element;
  }

  constexpr void parse_list() {
    parse_item();
    while (!failed_ && peek() == ',') {
      ++pos_;
      parse_item();
    }
  }

  constexpr void parse_item() {
    std::uint16_t count = 1;
    const bool counted = is_digit(peek());
    if (counted) count = number(1, kMaxCount);
    if (failed_) return;
    const char letter = peek();
    if (letter != kEnd) ++pos_;
    switch (letter) {
      case 'X':
        if (!counted) fail();
        push(LayoutElement{ElementKind::skip, 1, count, 0, 0});
        break;
      case 'A':
        push(LayoutElement{ElementKind::character, count,
                           is_digit(peek()) ? number(1, kMaxWidth) : std::uint16_t{0}, 0, 0});
        break;
      case 'I':
        push(LayoutElement{ElementKind::integer, count, number(1, kMaxWidth), 0, 0});
        break;
      case 'D':
      case 'F':
        parse_real(letter == 'D' ? ElementKind::real_d : ElementKind::real_f, count);
        break;
      case '(':
        parse_group(count);
        break;
      default:
        fail();
    }
  }

  constexpr void parse_real(ElementKind kind, std::uint16_t count) {
    const std::uint16_t width = number(1, kMaxWidth);
    if (peek() != '.') {
      fail();
      return;
    }
    ++pos_;
    const std::uint16_t digits = number(0, kMaxWidth);
    push(LayoutElement{kind, count, width, digits, 0});
  }

  constexpr void parse_group(std::uint16_t count) {
    const std::size_t index = size_;
    push(LayoutElement{ElementKind::group, count, 0, 0, 0});
    if (failed_) return;
    parse_list();
    if (failed_) return;
    if (peek() != ')') {
      fail();
      return;
    }
    ++pos_;
    elements_[index].span = static_cast<std::uint8_t>(size_ - index - 1);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
  std::array<LayoutElement, kMaxLayoutElements> elements_{};
  std::size_t size_ = 0;
};

}  // namespace recordio::detail

namespace recordio {

constexpr FieldLayout parse_layout(std::string_view text) {
  return detail::LayoutParser(text).parse();
}

}  // namespace recordio
