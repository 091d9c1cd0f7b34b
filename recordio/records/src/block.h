// The block of a channel: the handle its file is open on and the buffer
// both its line reader and its record writer use, input read ahead or
// output waiting, never both.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace recordio {

struct Block {
  platform::Platform& system_;
  platform::Handle handle_;  // the channel's: it may open or replace it

  char* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;  // the block: output goes out in pieces of at most this
  // File offset of buffer_[0]. The system's position is buffer_offset_ +
  // valid_ while the buffer holds input, buffer_offset_ otherwise.
  std::uint64_t buffer_offset_ = 0;
  std::uint32_t valid_ = 0;     // bytes in the buffer (input read, or output waiting)
  std::uint32_t index_ = 0;     // next input byte
  std::uint32_t data_end_ = 0;  // input bytes before the buffer's first SUB (0: no input)
  bool holds_input_ = false;    // the buffer holds bytes read from the file

  // The buffer holds nothing; the system's position is offset.
  void forget_block(std::uint64_t offset) {
    buffer_offset_ = offset;
    valid_ = 0;
    index_ = 0;
    data_end_ = 0;
    holds_input_ = false;
  }

  // Where the next byte would be read or written.
  std::uint64_t position() const { return holds_input_ ? buffer_offset_ + index_ : buffer_offset_; }
};

}  // namespace recordio
