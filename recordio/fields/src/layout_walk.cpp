// What the layout walk needs out of line: the columns a stretch of a
// layout skips, its groups repeated.
#include "layout_walk.h"

namespace recordio::detail {

std::uint64_t skip_columns(const FieldLayout& layout, std::uint32_t first, std::uint32_t last) {
  std::uint64_t columns = 0;
  // Steps past a whole group, whose contents only the recursion counts; single steps would count
  // them twice.
  for (std::uint32_t i = first; i < last; i = element_end(layout.elements, i)) {
    const LayoutElement& e = layout.elements[i];
    if (e.kind == ElementKind::skip) columns = add_columns(columns, e.width);
    if (e.kind == ElementKind::group) {
      // Both factors stay below 2^40 and 2^16: the product cannot wrap.
      const std::uint64_t inner = skip_columns(layout, i + 1, element_end(layout.elements, i));
      // 2X then 4(3X) gives 2 + 3 * 4 = 14.
      columns = add_columns(columns, inner * e.repeat);
    }
  }
  return columns;
}

}  // namespace recordio::detail
