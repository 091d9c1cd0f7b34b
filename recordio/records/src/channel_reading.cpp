// The line reader of a channel: blocks read as needed, lines taken where
// they lie or gathered across blocks, and the rewind with the records it
// lets a later pass skip.
#include <algorithm>
#include <cstring>
#include <new>

#include "channel.h"
#include "line_scan.h"

namespace recordio {
namespace {

using line_scan::kCarriageReturn;
using line_scan::kLineFeed;
using line_scan::kSubstitute;

// The start of the last record given is not known (after a skip that did
// not read).
constexpr std::uint64_t kUnknownStart = UINT64_MAX;

}  // namespace

bool FileChannel::open_for_reading() {
  platform::Opened opened = system_.open(name_, platform::Access::read);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  handle_ = opened.handle;
  return true;
}

// Precondition: every buffered input byte has been used and no output waits.
bool FileChannel::refill() {
  if (handle_ == platform::kNoHandle && !open_for_reading()) return false;
  if (holds_input_) buffer_offset_ += valid_;
  valid_ = 0;
  index_ = 0;
  data_end_ = 0;
  holds_input_ = true;
  if (buffer_offset_ == 0) {
    pass_state_ = system_.file_state(handle_);  // before the pass reads its first byte
  } else if (!grow_tried_ && pass_state_.regular) {
    grow_for_reading();
  }
  platform::Transferred got = system_.read(handle_, buffer_, read_size_);
  if (got.error != 0) return fail(ChannelCondition::refused, ChannelStep::reading, got.error);
  valid_ = static_cast<std::uint32_t>(std::min<std::size_t>(got.count, read_size_));
  // Nothing after the first SUB is ever read: one search a block.
  data_end_ = static_cast<std::uint32_t>(
      line_scan::find_byte(buffer_, buffer_ + valid_, kSubstitute) - buffer_);
  return true;
}

// A regular file longer than one block is read in larger pieces: fewer
// system calls, the same bytes. Output still goes out a block at a time.
// Without the memory the block buffer serves on.
void FileChannel::grow_for_reading() {
  grow_tried_ = true;
  char* larger = new (std::nothrow) char[kLargeReadSize];
  if (larger == nullptr) return;
  delete[] buffer_;
  buffer_ = larger;
  read_size_ = kLargeReadSize;
}

FileChannel::Line FileChannel::read_line(char* out, std::uint32_t limit) {
  Line line;
  if (take_whole_line(limit, line)) return line;
  const std::uint64_t start = buffer_offset_ + index_;  // the line's first byte in the file
  line = gather_line(out, limit);
  if (line.end == LineEnd::record) {
    ++lines_;
    line_start_ = start;
  }
  return line;
}

// Every other line, byte rule by byte rule, gathered in out. Out of the
// way of the usual line.
[[gnu::noinline]] FileChannel::Line FileChannel::gather_line(char* out, std::uint32_t limit) {
  std::uint32_t k = 0;
  auto store = [&](const char* from, std::size_t count) {
    std::size_t taken = std::min<std::size_t>(count, limit - k);
    if (taken > 0) std::memcpy(out + k, from, taken);
    k += static_cast<std::uint32_t>(taken);  // the rest is dropped (condition 6, never reported)
  };
  auto record = [&] { return Line{LineEnd::record, out, k}; };

  if (dirty_ && !flush()) return {LineEnd::failed, out, 0};
  bool cr_waiting = false;
  for (;;) {
    if (index_ == valid_) {
      if (!refill()) return {LineEnd::failed, out, k};
      // At the end of the file a waiting CR is dropped.
      if (valid_ == 0) return k > 0 ? record() : Line{LineEnd::end_of_file, out, 0};
    }
    if (cr_waiting) {
      if (buffer_[index_] == kLineFeed) {
        ++index_;
        return record();
      }
      store(&kCarriageReturn, 1);  // a lone CR is data
      cr_waiting = false;
    }
    const char* start = buffer_ + index_;
    const char* stop = line_scan::find_line_byte(start, buffer_ + valid_);
    store(start, static_cast<std::size_t>(stop - start));
    index_ = static_cast<std::uint32_t>(stop - buffer_);
    if (index_ == valid_) continue;
    switch (*stop) {
      case kLineFeed:
        ++index_;
        return record();
      case kSubstitute:  // left in place: every later read finds it again
        return k > 0 ? record() : Line{LineEnd::end_of_file, out, 0};
      default:  // CR: its meaning depends on the next byte, perhaps after a refill
        ++index_;
        cr_waiting = true;
    }
  }
}

bool FileChannel::rewind() {
  tracking_records_ = false;  // the next record starts the file again
  mark_ = {lines_, line_start_, pass_state_, false};
  lines_ = 0;
  if (handle_ == platform::kNoHandle) return true;  // not opened yet: at its start
  if (holds_input_ && buffer_offset_ == 0) {
    index_ = 0;  // the file's first bytes are still here
    mark_.in_buffer = true;
    return true;
  }
  if (!flush()) return false;
  platform::SystemError error = system_.seek(handle_, 0);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::positioning, error);
  buffer_offset_ = 0;
  valid_ = 0;
  index_ = 0;
  data_end_ = 0;
  holds_input_ = false;
  return true;
}

// Reading the records again would give the bytes the pass before read,
// and land at the start of its last record: in the buffer it left, or,
// when the file is the same (identity, size, modification time to the
// nanosecond, as the pass found it before reading), by one positioning.
FileChannel::Skip FileChannel::skip_before_mark(std::uint64_t count) {
  if (lines_ != 0 || count + 1 != mark_.lines || mark_.start == kUnknownStart) {
    return Skip::must_read;
  }
  if (mark_.in_buffer) {
    // Nothing was read or written since the REWIND that kept the buffer,
    // or it would not hold the file's first bytes now.
    if (!holds_input_ || buffer_offset_ != 0 || mark_.start > valid_) return Skip::must_read;
    index_ = static_cast<std::uint32_t>(mark_.start);
  } else {
    if (!mark_.state.known || !mark_.state.regular) return Skip::must_read;
    const platform::FileState now = system_.file_state(handle_);
    if (!(now == mark_.state)) return Skip::must_read;
    platform::SystemError error = system_.seek(handle_, mark_.start);
    if (error != 0) {
      fail(ChannelCondition::refused, ChannelStep::positioning, error);
      return Skip::failed;
    }
    buffer_offset_ = mark_.start;
    valid_ = 0;
    index_ = 0;
    data_end_ = 0;
    holds_input_ = true;
    pass_state_ = now;
  }
  lines_ = count;
  line_start_ = kUnknownStart;
  return Skip::done;
}

}  // namespace recordio
