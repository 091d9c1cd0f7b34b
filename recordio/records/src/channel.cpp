#include "channel.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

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

FileChannel::FileChannel(platform::Platform& system, platform::Handle handle, bool buffered,
                         bool owns_handle)
    : system_(system), handle_(handle), buffered_(buffered), owns_handle_(owns_handle) {}

FileChannel::~FileChannel() { delete[] buffer_; }

void FileChannel::open_when_used(const char* name, bool can_write, platform::Access writing) {
  name_ = name;
  can_write_ = can_write;
  writing_ = writing;
}

bool FileChannel::open_for_reading() {
  platform::Opened opened = system_.open(name_, platform::Access::read);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  handle_ = opened.handle;
  return true;
}

// The file is opened again with write access and the new handle takes the
// place of the old one, which could only read: nothing waits in it. Output
// goes where the next input byte would have come from. A refused close of
// the old handle is still told, though it loses nothing.
bool FileChannel::gain_write_access() {
  platform::Opened opened = system_.open(name_, writing_);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  const std::uint64_t position = holds_input_ ? buffer_offset_ + index_ : buffer_offset_;
  if (position != 0) {
    platform::SystemError error = system_.seek(opened.handle, position);
    if (error != 0) {
      (void)system_.close(opened.handle);
      return fail(ChannelCondition::refused, ChannelStep::positioning, error);
    }
  }
  const platform::Handle reading = handle_;
  handle_ = opened.handle;
  can_write_ = true;
  buffer_offset_ = position;
  valid_ = 0;
  index_ = 0;
  data_end_ = 0;
  holds_input_ = false;
  if (reading == platform::kNoHandle) return true;
  platform::SystemError error = system_.close(reading);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

bool FileChannel::make_buffer(std::uint32_t capacity) {
  buffer_ = new (std::nothrow) char[capacity];
  if (buffer_ == nullptr && capacity > kConsoleBufferSize) {
    capacity = kConsoleBufferSize;
    buffer_ = new (std::nothrow) char[capacity];
  }
  if (buffer_ == nullptr) return fail(ChannelCondition::no_memory, ChannelStep::opening);
  capacity_ = capacity;
  read_size_ = capacity;
  return true;
}

bool FileChannel::fail(ChannelCondition condition, ChannelStep step, platform::SystemError error) {
  condition_ = condition;
  step_ = step;
  error_ = error;
  return false;
}

void FileChannel::set_condition(ChannelCondition condition, ChannelStep step) {
  fail(condition, step);
}

std::string_view FileChannel::condition_text() const {
  switch (condition_) {
    case ChannelCondition::none: return {};
    case ChannelCondition::short_write: return "disk full";
    case ChannelCondition::invalid_record: return "invalid record";
    case ChannelCondition::no_memory: return "out of memory";
    case ChannelCondition::bad_operation: return "bad operation";
    case ChannelCondition::end_of_file: return "end of file";
    case ChannelCondition::record_truncated: return "record truncated";
    case ChannelCondition::refused: return system_.describe(error_);
  }
  return {};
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

void FileChannel::note_written(const char* data, std::size_t count) {
  if (count > 0) inside_line_ = data[count - 1] != kLineFeed;
}

bool FileChannel::write_through(const char* data, std::size_t size) {
  platform::Transferred put = system_.write(handle_, data, size);
  buffer_offset_ += put.count;
  note_written(data, put.count);
  if (put.error != 0) return fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < size) return fail(ChannelCondition::short_write, ChannelStep::writing);
  return true;
}

// Input read ahead is given up; the system's position goes back to the
// first byte not yet taken, where the output belongs.
bool FileChannel::leave_reading() {
  if (!holds_input_) return true;
  std::uint64_t position = buffer_offset_ + index_;
  if (index_ != valid_) {
    platform::SystemError error = system_.seek(handle_, position);
    if (error != 0) return fail(ChannelCondition::refused, ChannelStep::positioning, error);
  }
  buffer_offset_ = position;
  valid_ = 0;
  index_ = 0;
  data_end_ = 0;
  holds_input_ = false;
  return true;
}

bool FileChannel::put(const char* data, std::size_t size) {
  while (size > 0) {
    if (valid_ == capacity_ && !flush()) return false;
    std::size_t taken = std::min<std::size_t>(size, capacity_ - valid_);
    std::memcpy(buffer_ + valid_, data, taken);
    valid_ += static_cast<std::uint32_t>(taken);
    index_ = valid_;
    dirty_ = true;
    data += taken;
    size -= taken;
  }
  return true;
}

bool FileChannel::write_record(const char* data, std::uint32_t size) {
  assert(size <= kRecordLength);
  static constexpr char kCrLf[2] = {kCarriageReturn, kLineFeed};
  const char* const terminator = line_feed_only_ ? kCrLf + 1 : kCrLf;
  const std::uint32_t terminator_size = line_feed_only_ ? 1 : 2;
  if (!can_write_ && !gain_write_access()) return false;
  if (!buffered_) {
    // One system call per record, so a terminal or a pipe gets whole lines.
    char line[kRecordLength + sizeof kCrLf];
    if (size > 0) std::memcpy(line, data, size);  // an empty record may have no data pointer
    std::memcpy(line + size, terminator, terminator_size);
    return write_through(line, size + terminator_size);
  }
  if (!leave_reading()) return false;
  if (cut_mark && !tracking_records_ && !end_file_here()) return false;
  if (capacity_ - valid_ >= size + terminator_size) {
    // The usual case, the record and its terminator fit: one copy, as
    // put would make it.
    if (size > 0) std::memcpy(buffer_ + valid_, data, size);
    std::memcpy(buffer_ + valid_ + size, terminator, terminator_size);
    valid_ += size + terminator_size;
    index_ = valid_;
    dirty_ = true;
  } else if (!put(data, size) || !put(terminator, terminator_size)) {
    return false;
  }
  record_end_ = buffer_offset_ + valid_;
  return true;
}

// The cut that the first record after OPEN or REWIND makes, done before
// that record is written: a refused cut leaves the file as it was, and a
// write failing after it leaves whole records only (drop_torn_record).
// Done behind the record, a refused cut would leave new bytes followed by
// old ones.
bool FileChannel::end_file_here() {
  platform::SystemError error = system_.set_length(handle_, buffer_offset_);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::cutting, error);
  tracking_records_ = true;
  record_end_ = whole_end_ = buffer_offset_;  // where this run's records start
  return true;
}

// A failed write may still have put some of the buffer, start being the
// file offset of its first byte: every line that ended among the bytes put
// is whole in the file. (Records hold no LF of their own in this system's
// files, so a line end is a record end.)
void FileChannel::note_whole_lines(std::uint64_t start, std::size_t count) {
  if (!tracking_records_) return;
  const std::size_t last = std::string_view(buffer_, count).rfind(kLineFeed);
  if (last != std::string_view::npos) whole_end_ = start + last + 1;
}

// After a write that put only part of what it was given (or, before it,
// part of a record that straddled the buffer), the file ends in a piece of
// a record: cut it away.
void FileChannel::drop_torn_record() {
  if (!tracking_records_ || buffer_offset_ <= whole_end_) return;
  if (system_.set_length(handle_, whole_end_) == 0) buffer_offset_ = whole_end_;
}

bool FileChannel::flush() {
  if (!dirty_) return true;
  std::uint32_t waiting = valid_;
  const std::uint64_t start = buffer_offset_;
  platform::Transferred put = system_.write(handle_, buffer_, waiting);
  buffer_offset_ += put.count;
  note_written(buffer_, put.count);
  valid_ = 0;
  index_ = 0;
  dirty_ = false;
  if (put.error != 0 || put.count < waiting) {
    note_whole_lines(start, put.count);
    drop_torn_record();
  }
  if (put.error != 0) return fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < waiting) return fail(ChannelCondition::short_write, ChannelStep::writing);
  if (record_end_ <= buffer_offset_) whole_end_ = record_end_;
  return true;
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

bool FileChannel::cut() {
  if (!flush()) return false;
  cut_mark = false;
  return true;
}

bool FileChannel::copy_to(platform::Handle copy) {
  assert(!holds_input_ && !dirty_ && valid_ == 0);
  const platform::Handle source = handle_;
  const bool owned = owns_handle_;
  handle_ = copy;
  owns_handle_ = true;
  can_write_ = true;  // the copy is open both ways: nothing is opened by name again
  bool copied = true;
  for (;;) {
    const platform::Transferred got = system_.read(source, buffer_, capacity_);
    if (got.error != 0) {
      copied = fail(ChannelCondition::refused, ChannelStep::reading, got.error);
      break;
    }
    if (got.count == 0) break;
    const platform::Transferred put = system_.write(copy, buffer_, got.count);
    if (put.error != 0) {
      copied = fail(ChannelCondition::refused, ChannelStep::copying, put.error);
      break;
    }
    if (put.count < got.count) {
      copied = fail(ChannelCondition::short_write, ChannelStep::copying);
      break;
    }
  }
  if (owned) (void)system_.close(source);  // everything it had to give is read
  if (!copied) return false;
  const platform::SystemError error = system_.seek(copy, 0);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::copying, error);
  return true;
}

bool FileChannel::close() {
  bool flushed = flush();
  if (!owns_handle_ || handle_ == platform::kNoHandle) return flushed;
  platform::SystemError error = system_.close(handle_);
  handle_ = platform::kNoHandle;
  if (!flushed) return false;
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

}  // namespace recordio
