// Names compared as the converter compares them wherever letter case does
// not count (environment variables, OPEN keywords): ASCII letters without
// their case, every other byte as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

static_assert(same_ignoring_case("F05quelt.xyz", "f05QUELT.XYZ") &&
              !same_ignoring_case("F05", "F06") && !same_ignoring_case("[", "{"));

}  // namespace platform
