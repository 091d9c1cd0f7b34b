// Copies of a few bytes, for the digits of fields: a library call for a
// handful of them costs more than the bytes.
#pragma once

#include <cstddef>
#include <cstring>

namespace recordio::detail {

// Copies n bytes, at most most (24 or fewer), in a few moves of fixed
// size that may overlap. A caller whose source is shorter than 24 bytes
// names its size as most: the moves no such copy needs are then not
// compiled at all, and no reader of the code (nor the compiler) has to
// prove that they never run past the source.
template <std::size_t most = 24>
inline void copy_short(char* to, const char* from, std::size_t n) {
  static_assert(most <= 24);
  if (n >= 8) {
    std::memcpy(to, from, 8);
    if constexpr (most > 16) {
      if (n > 16) std::memcpy(to + 8, from + 8, 8);
    }
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

}  // namespace recordio::detail
