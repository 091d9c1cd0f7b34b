// A name as messages show it: a control byte (C0 below 0x20, DEL, and C1
// from 0x80 to 0x9F, as a raw byte or as the UTF-8 of U+0080 to U+009F) is
// written \t, \n, \r or \xhh, so that a name can neither break a message's
// line nor send the terminal a sequence; so is each byte of a character
// that reorders the text after it (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and every byte that is no part of valid UTF-8,
// as the XYZ comment line shows them. Every other character, a UTF-8
// letter included, stands as it is.
// Diagnostics show file names so, and a usage error the argument it
// refuses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

// The length of the valid UTF-8 sequence text starts with (its shortest
// form, no surrogate, at most U+10FFFF), with its code point; 0 when there
// is none (an ASCII byte, a byte that starts no sequence, a sequence cut
// short).
std::size_t utf8_sequence(std::string_view text, char32_t& code_point);

// Whether a code point makes a terminal show the text after it in another
// order (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool reorders(char32_t code_point);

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
