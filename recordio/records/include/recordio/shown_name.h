// A name as messages show it: a control byte (C0 below 0x20, DEL, and C1
// from 0x80 to 0x9F, as a raw byte or as the UTF-8 of U+0080 to U+009F) is
// written \t, \n, \r or \xhh, so that a name can neither break a message's
// line nor send the terminal a sequence; every other character, a UTF-8
// letter included, stands as it is, and so does a byte from 0xA0 up that
// is no part of valid UTF-8 (a letter of an 8-bit character set).
// Diagnostics show file names so, and a usage error the argument it
// refuses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

// The first piece of a name as it is shown: one character standing as it
// is (one byte, or a whole UTF-8 sequence), or the escape of one byte.
class ShownPiece {
 public:
  // text: not empty.
  explicit ShownPiece(std::string_view text);
  std::string_view view() const {
    return escaped_ ? std::string_view(escape_.data(), size_) : as_is_;
  }
  // The bytes of the name it stands for.
  std::size_t consumed() const { return escaped_ ? 1 : as_is_.size(); }
  bool escaped() const { return escaped_; }

 private:
  std::string_view as_is_;
  std::array<char, 4> escape_{};
  std::uint8_t size_ = 0;
  bool escaped_ = false;
};

}  // namespace recordio
