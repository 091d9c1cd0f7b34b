// The current record as a reader of columns sees it (RecordView), and a
// record known by the bytes at a few of its columns (RecordSignature).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

// The current record as a reader of columns sees it: its stored bytes,
// blank-padded to kRecordLength. Nothing is copied to pad it.
class RecordView {
 public:
  constexpr RecordView() = default;
  constexpr RecordView(const char* data, std::uint32_t length) : data_(data), length_(length) {}

  // The byte of column c, counted from 1; a blank past the stored bytes.
  constexpr char column(std::uint32_t c) const {
    return c >= 1 && c <= length_ ? data_[c - 1] : ' ';
  }
  // The bytes actually stored, without the padding.
  constexpr std::string_view stored() const { return {data_, length_}; }

 private:
  const char* data_ = nullptr;
  std::uint32_t length_ = 0;
};

// A record known by the bytes at a few of its columns, as a reader of
// columns sees them (blanks past the stored bytes).
struct RecordSignature {
  std::array<std::uint32_t, 4> columns{};  // from 1, at most kRecordLength
  std::array<char, 4> bytes{};

  constexpr bool matches(RecordView record) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (record.column(columns[i]) != bytes[i]) return false;
    }
    return true;
  }
};

}  // namespace recordio
