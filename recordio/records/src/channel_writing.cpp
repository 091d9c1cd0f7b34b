// The record writer of a channel: records collected in the buffer or
// written through, write access gained when first needed, the cut that
// ends the file at its first record, and whole records only after a
// failed write.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "channel.h"
#include "line_scan.h"

namespace recordio {
namespace {

using line_scan::kCarriageReturn;
using line_scan::kLineFeed;

}  // namespace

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

bool FileChannel::ready_for_writing() {
  if (replace_whole_ && cut_mark && !start_replacement()) return false;
  return can_write_ || gain_write_access();
}

// Only a file written from its first byte is replaced: what lies before
// the first record written would otherwise have to be copied. The handle
// that read the old file is given up; reads after a rewind read the new one.
// false: that handle's close was refused (condition set); true otherwise,
// the file then replaced or written in place.
bool FileChannel::start_replacement() {
  replace_whole_ = false;  // asked once: a file refused now is written in place
  const std::uint64_t position = holds_input_ ? buffer_offset_ + index_ : buffer_offset_;
  if (position != 0 || name_ == nullptr) return true;
  const platform::Replacement made = system_.open_replacement(name_);
  if (made.handle == platform::kNoHandle) return true;
  const platform::Handle old = handle_;
  handle_ = made.handle;
  replacing_ = true;
  fresh_replacement_ = true;
  replaced_ = made.replaced;
  can_write_ = true;
  buffer_offset_ = 0;
  valid_ = 0;
  index_ = 0;
  data_end_ = 0;
  holds_input_ = false;
  if (old == platform::kNoHandle) return true;
  const platform::SystemError error = system_.close(old);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

std::optional<platform::FileIdentity> FileChannel::written_file() {
  if (replacing_) return replaced_;
  if (handle_ == platform::kNoHandle || system_.is_character_device(handle_)) return std::nullopt;
  const platform::FileState state = system_.file_state(handle_);
  if (!state.known) return std::nullopt;
  return state.identity;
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
  // A new file made for a replacement has nothing to cut yet.
  if (!fresh_replacement_) {
    platform::SystemError error = system_.set_length(handle_, buffer_offset_);
    if (error != 0) return fail(ChannelCondition::refused, ChannelStep::cutting, error);
  }
  fresh_replacement_ = false;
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

bool FileChannel::cut() {
  if (!flush()) return false;
  cut_mark = false;
  return true;
}

}  // namespace recordio
