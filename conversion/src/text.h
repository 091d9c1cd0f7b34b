// The conversion's one text builder: a line assembled from words, numbers
// and names in a fixed buffer, without allocating; what does not fit is
// left out.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recordio/shown_name.h"

namespace conversion {

template <std::size_t Capacity>
class TextOf {
 public:
  TextOf& add(std::string_view text) {
    const std::size_t taken = text.size() < room() ? text.size() : room();
    for (std::size_t i = 0; i < taken; ++i) bytes_[size_++] = text[i];
    return *this;
  }
  TextOf& add(std::int32_t number) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return add({digits.data(), static_cast<std::size_t>(end - digits.data())});
  }
  // A name as diagnostics show it: control bytes escaped.
  TextOf& add_shown(std::string_view name) {
    for (std::string_view rest = name; !rest.empty();) {
      const recordio::ShownPiece piece(rest);
      add(piece.view());
      rest.remove_prefix(piece.consumed());
    }
    return *this;
  }
  std::size_t room() const { return Capacity - size_; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

// A message line: a report, a warning, a note.
using Text = TextOf<2048>;

}  // namespace conversion
