// The block of a channel: the handle its file is open on and the buffer
// both its line reader and its record writer use, input read ahead or
// output waiting, never both. The block keeps the buffer's bookkeeping
// whole: the reader moves through the input it holds, the writer adds
// output and tells what went out, and neither touches its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_scan.h"
#include "platform/platform.h"

namespace recordio {

class Block {
 public:
  // handle: the one the channel was made with; it may open or replace it.
  Block(platform::Platform& system, platform::Handle handle) : system_(system), handle_(handle) {}
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  platform::Platform& system() const { return system_; }
  platform::Handle handle() const { return handle_; }
  // Another handle takes this one's place; the one it replaces is
  // returned, for the caller to close. The buffer is left as it is.
  platform::Handle exchange_handle(platform::Handle handle) {
    const platform::Handle old = handle_;
    handle_ = handle;
    return old;
  }

  // A buffer of capacity bytes, output going out in pieces of at most
  // that; while there is none yet. false: no memory, and no buffer.
  bool make_buffer(std::uint32_t capacity);
  // For reading only, with the buffer empty: a buffer of size bytes in its
  // place; output still goes out in pieces of the capacity. false: no
  // memory, and the buffer serves on.
  bool enlarge(std::uint32_t size);

  // Where the next byte would be read or written.
  std::uint64_t position() const { return holds_input_ ? offset_ + index_ : offset_; }
  // Where the system's position is: behind the input read ahead, or where
  // the waiting output goes.
  std::uint64_t system_position() const { return holds_input_ ? offset_ + valid_ : offset_; }
  // File offsets of the buffer's first byte and of the byte behind its last.
  std::uint64_t start_offset() const { return offset_; }
  std::uint64_t end_offset() const { return offset_ + valid_; }

  // The buffer holds nothing; the system's position is offset.
  void forget(std::uint64_t offset) {
    offset_ = offset;
    valid_ = 0;
    index_ = 0;
    data_end_ = 0;
    holds_input_ = false;
  }

  // Input. The buffer holds none of it yet; the input goes on at offset,
  // where the system's position is.
  void input_from(std::uint64_t offset) {
    forget(offset);
    holds_input_ = true;
  }
  // Where a read puts the input: the buffer's first byte. Whatever it held
  // is given up.
  char* input_space() { return buffer_; }
  // The read put count bytes there (input_from first); none of them is
  // data until find_data_end.
  void received(std::uint32_t count) { valid_ = count; }
  // The data is the input before its first SUB: nothing after one is ever read.
  void find_data_end() {
    data_end_ = static_cast<std::uint32_t>(
        line_scan::find_byte(buffer_, buffer_ + valid_, line_scan::kSubstitute) - buffer_);
  }
  // The same for input known to hold no SUB: all of it is data.
  void data_without_substitute() { data_end_ = valid_; }
  bool holds_input() const { return holds_input_; }
  // The bytes held: the input received, or the output waiting.
  std::string_view bytes() const { return {buffer_, valid_}; }
  // The next input byte not taken yet, the end of the input and of the data.
  const char* next() const { return buffer_ + index_; }
  const char* input_end() const { return buffer_ + valid_; }
  const char* data_end() const { return buffer_ + data_end_; }
  bool data_left() const { return index_ < data_end_; }
  // The input before at is taken: at lies between next() and input_end().
  void take_to(const char* at) { index_ = static_cast<std::uint32_t>(at - buffer_); }
  // File offset of an input byte, and the byte of a file offset the buffer holds.
  std::uint64_t offset_of(const char* at) const {
    return offset_ + static_cast<std::uint64_t>(at - buffer_);
  }
  const char* at(std::uint64_t offset) const { return buffer_ + (offset - offset_); }
  // Reading goes on at the file offset when the input held reaches it
  // (true); false: nothing changed.
  bool go_to(std::uint64_t offset) {
    if (!holds_input_ || offset < offset_ || offset - offset_ > valid_) return false;
    index_ = static_cast<std::uint32_t>(offset - offset_);
    return true;
  }

  // Output, with no input held. The bytes that fit before the buffer is full.
  std::uint32_t room() const { return capacity_ - valid_; }
  // Room for size more bytes of output (room() at least), for the caller
  // to fill at once.
  char* extend_output(std::uint32_t size) {
    char* const space = buffer_ + valid_;
    valid_ += size;
    index_ = valid_;
    return space;
  }
  // The output waiting (bytes()) is gone: count bytes of it taken by the
  // system (returned, still there until more output comes), the rest
  // dropped.
  std::string_view output_gone(std::size_t count) {
    offset_ += count;
    valid_ = 0;
    index_ = 0;
    return {buffer_, count};
  }
  // Bytes written past the buffer, or a cut of the file, moved the
  // system's position to offset.
  void moved_to(std::uint64_t offset) { offset_ = offset; }

 private:
  platform::Platform& system_;
  platform::Handle handle_;

  char* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;  // the block: output goes out in pieces of at most this
  // File offset of buffer_[0]. The system's position is offset_ + valid_
  // while the buffer holds input, offset_ otherwise.
  std::uint64_t offset_ = 0;
  std::uint32_t valid_ = 0;     // bytes in the buffer (input read, or output waiting)
  std::uint32_t index_ = 0;     // next input byte
  std::uint32_t data_end_ = 0;  // input bytes before the buffer's first SUB (0: no input)
  bool holds_input_ = false;    // the buffer holds bytes read from the file
};

}  // namespace recordio
