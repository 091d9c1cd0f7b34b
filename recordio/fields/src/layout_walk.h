// The walk of a field layout, shared by reading and writing: repeat
// counts, groups, the end of the list of items, reversion and the layout
// that takes no item.
#pragma once

#include <cstdint>

#include "recordio/layout.h"

namespace recordio::detail {

// Columns passed by the skip elements of [first, last), which hold no
// data element; saturates far beyond any record.
std::uint64_t skip_columns(const FieldLayout& layout, std::uint32_t first, std::uint32_t last);

// True when [first, last) holds a data element.
inline bool has_data_element(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t i = first; i < last; ++i) {
    const ElementKind kind = layout.elements[i].kind;
    if (kind != ElementKind::skip && kind != ElementKind::group) return true;
  }
  return false;
}

inline constexpr std::uint64_t kColumnLimit = std::uint64_t{1} << 40;

inline std::uint64_t add_columns(std::uint64_t column, std::uint64_t n) {
  return column + n < kColumnLimit ? column + n : kColumnLimit;
}

enum class WalkEnd : std::uint8_t {
  complete,  // every item taken
  stopped,   // the visitor failed a field or a record
  no_field,  // the layout ended or reverted without taking an item (FM-19)
};

// Walks layout for a Visitor with
//   bool exhausted() const    no item left
//   void skip(uint64 n)       nX (n summed over a group without data)
//   bool field(element)       a data element takes the next item; false stops
//   bool next_record()        reversion: finish this record, start the next
template <typename Visitor>
class LayoutWalk {
 public:
  LayoutWalk(const FieldLayout& layout, Visitor& visitor) : layout_(layout), visitor_(visitor) {}

  // layout must be valid: a valid layout is sound (see FieldLayout).
  WalkEnd run() {
    const std::uint32_t end = layout_.size;
    std::uint32_t start = 1;
    for (;;) {
      fields_ = 0;
      if (const Flow flow = walk(start, end); flow != Flow::more) {
        return flow == Flow::complete ? WalkEnd::complete : WalkEnd::stopped;
      }
      if (visitor_.exhausted()) return WalkEnd::complete;
      if (fields_ == 0) return WalkEnd::no_field;
      if (!visitor_.next_record()) return WalkEnd::stopped;
      start = reversion_point();
    }
  }

 private:
  enum class Flow : std::uint8_t { more, complete, stopped };

  // The last group at the outermost level, or the first element.
  std::uint32_t reversion_point() const {
    std::uint32_t point = 1;
    for (std::uint32_t i = 1; i < layout_.size; i = element_end(layout_.elements, i)) {
      if (layout_.elements[i].kind == ElementKind::group) point = i;
    }
    return point;
  }

  Flow walk(std::uint32_t first, std::uint32_t last) {
    std::uint32_t i = first;
    while (i < last) {
      // A copy: the visitor's stores into bytes could otherwise make the
      // compiler read the element again after each call.
      const LayoutElement e = layout_.elements[i];
      Flow flow = Flow::more;
      switch (e.kind) {
        case ElementKind::skip:
          visitor_.skip(e.width);
          ++i;
          break;
        case ElementKind::group:
          flow = walk_group(i, e);
          i += 1u + e.span;
          break;
        default: flow = walk_data(e); ++i;
      }
      if (flow != Flow::more) return flow;
    }
    return Flow::more;
  }

  Flow walk_group(std::uint32_t i, const LayoutElement& g) {
    const std::uint32_t first = i + 1;
    const std::uint32_t last = first + g.span;
    // A group of skips alone is applied at once, so that no count, however
    // large, makes the walk long.
    if (!has_data_element(layout_, first, last)) {
      visitor_.skip(skip_columns(layout_, first, last) * g.repeat);
      return Flow::more;
    }
    for (std::uint32_t r = 0; r < g.repeat; ++r) {
      if (const Flow flow = walk(first, last); flow != Flow::more) return flow;
    }
    return Flow::more;
  }

  Flow walk_data(const LayoutElement& e) {
    for (std::uint32_t r = 0; r < e.repeat; ++r) {
      if (visitor_.exhausted()) return Flow::complete;
      if (!visitor_.field(e)) return Flow::stopped;
      ++fields_;
    }
    return Flow::more;
  }

  const FieldLayout& layout_;
  Visitor& visitor_;
  std::uint32_t fields_ = 0;
};

}  // namespace recordio::detail
