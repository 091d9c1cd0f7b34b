// What the field decoders share: where a field lies in the record, its
// bytes as one run, and the scanners that walk a field with pointers into
// its bytes (the hot loops of reading a file): blanks, digits and the
// integer rules.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordio/decode.h"

namespace recordio::detail {

// A field of width columns from column on lies inside the record.
inline bool field_fits(std::uint32_t column, std::uint64_t width) {
  return column >= 1 && column + width - 1 <= kRecordLength;
}

// The w columns of a field as one run of bytes: a view of the stored
// record when the field lies inside it, else a blank-padded copy.
class FieldText {
 public:
  // The field must fit (field_fits).
  FieldText(RecordView record, std::uint32_t column, std::uint32_t width) {
    const std::string_view stored = record.stored();
    const std::size_t first = column - 1;
    if (first + width <= stored.size()) {
      text_ = std::string_view(stored.data() + first, width);  // inside, as just checked
      return;
    }
    pad(stored, first, width);
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  std::string_view text() const { return text_; }

 private:
  // The field runs past the stored bytes: out of line, so that the usual
  // field does not carry the copy's frame.
  [[gnu::noinline]] void pad(std::string_view stored, std::size_t first, std::uint32_t width) {
    const std::size_t present = first < stored.size() ? stored.size() - first : 0;
    if (present != 0) std::memcpy(padded_.data(), stored.data() + first, present);
    std::memset(padded_.data() + present, ' ', width - present);
    text_ = std::string_view(padded_.data(), width);
  }

  std::array<char, kRecordLength> padded_;
  std::string_view text_;
};

inline std::uint64_t load_eight(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

// The bytes in memory before the first non-zero byte of a loaded word.
inline int zero_bytes_first(std::uint64_t word) {
  const int bits =
      std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
  return bits / 8;
}

// Eight bytes at a time: XOR with blanks leaves zero bytes for the
// blanks, and the first non-zero byte is the first other byte.
inline const char* skip_blanks(const char* p, const char* end) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  while (end - p >= 8) {
    if (const std::uint64_t others = load_eight(p) ^ kBlanks; others != 0) {
      return p + zero_bytes_first(others);
    }
    p += 8;
  }
  while (p != end && *p == ' ') ++p;
  return p;
}

// The value of a digit; above 9 for any byte that is not one.
inline unsigned digit_value(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// The integer rules on the bytes [p, end): blanks skipped, an optional
// sign, digits. The magnitude stops growing once it passes 32 bits, which
// is enough to know it does not fit; the scan goes on to find any
// malformed byte, which wins.
inline Decoded<std::int32_t> scan_integer(const char* p, const char* end) {
  p = skip_blanks(p, end);
  bool negative = false;
  bool sign = false;
  if (p != end && (*p == '+' || *p == '-')) {
    sign = true;
    negative = *p == '-';
    ++p;
  }
  constexpr std::uint64_t kStopGrowing = 0xFFFFFFFF;  // times 10 plus 9 still fits 64 bits
  std::uint64_t magnitude = 0;
  bool digit = false;
  for (; p != end; ++p) {
    if (*p == ' ') continue;
    const unsigned d = digit_value(*p);
    if (d > 9) return {0, kMalformedField};
    digit = true;
    if (magnitude <= kStopGrowing) magnitude = magnitude * 10 + d;
  }
  if (sign && !digit) return {0, kMalformedField};
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return {0, kIntegerOutOfRange};
  const auto value = static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

// Marks the bytes of a loaded word that are not '0'..'9': XOR with '0'
// leaves 0..9 for a digit; adding 0x76 to the low seven bits sets the top
// bit from 10 on, and cannot carry into the next byte; a byte whose top
// bit was set is no digit either.
inline std::uint64_t non_digits(std::uint64_t word) {
  const std::uint64_t x = word ^ 0x3030303030303030;
  return (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
}

}  // namespace recordio::detail
