/*
 * Walks a field layout kept as one flat array, where a group is followed directly by the elements
 * its span counts. The soundness check and the column sum step between siblings with element_end
 * and recurse into groups. skip_columns takes the spans as they are, so the layout has to pass
 * layout_is_sound first.
 */
#include "layout_walk.h"

namespace recordio::detail {
namespace {

// A group at index 4 with span 3 ends at 8; any other element there ends at 5.
std::uint32_t element_end(const FieldLayout& layout, std::uint32_t i) {
  const LayoutElement& e = layout.elements[i];
  return e.kind == ElementKind::group ? i + 1u + e.span : i + 1u;
}

bool list_is_sound(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t i = first; i < last; i = element_end(layout, i)) {
    if (layout.elements[i].kind > ElementKind::group) return false;
    if (layout.elements[i].kind != ElementKind::group) continue;
    const std::uint32_t end = element_end(layout, i);
    // A nested group may not reach past the group around it; span 0 gives an empty list, which is
    // sound.
    if (end > last || !list_is_sound(layout, i + 1, end)) return false;
  }
  return true;
}

}  // namespace

bool layout_is_sound(const FieldLayout& layout) {
  if (!layout.valid || layout.size == 0 || layout.size > kMaxLayoutElements) return false;
  const LayoutElement& whole = layout.elements[0];
  return whole.kind == ElementKind::group && whole.repeat == 1 &&
         whole.span + 1u == layout.size && list_is_sound(layout, 1, layout.size);
}

std::uint64_t skip_columns(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  std::uint64_t columns = 0;
  for (std::uint32_t i = first; i < last; i = element_end(layout, i)) {
    const LayoutElement& e = layout.elements[i];
    if (e.kind == ElementKind::skip) columns = add_columns(columns, e.width);
    if (e.kind == ElementKind::group) {
      // Both factors stay below 2^40 and 2^16: the product cannot wrap.
      columns = add_columns(columns, skip_columns(layout, i + 1, element_end(layout, i)) * e.repeat);
    }
  }
  return columns;
}

bool has_data_element(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  // Stepping by one enters groups without recursion, because their contents lie in the same range.
  for (std::uint32_t i = first; i < last; ++i) {
    const ElementKind kind = layout.elements[i].kind;
    if (kind != ElementKind::skip && kind != ElementKind::group) return true;
  }
  return false;
}

}  // namespace recordio::detail
