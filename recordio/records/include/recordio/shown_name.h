// A name as messages show it: a control byte (below 0x20, or DEL) is
// written \t, \n, \r or \xhh, so that a name can neither break a message's
// line nor send the terminal a sequence; every other byte, a byte of a
// UTF-8 letter included, stands as it is. Diagnostics show file names so,
// and a usage error the argument it refuses.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace recordio {

// How one byte of a name is shown.
class ShownByte {
 public:
  explicit ShownByte(char byte);
  // The byte itself, or its escape.
  std::string_view view() const { return {bytes_.data(), size_}; }
  bool escaped() const { return size_ > 1; }

 private:
  std::array<char, 4> bytes_{};
  std::uint8_t size_ = 0;
};

}  // namespace recordio
