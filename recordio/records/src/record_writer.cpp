// The record writer: records collected in the block or written through,
// the cut that ends the file at its first record, the replacement of the
// file, and whole records only after a failed write.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "record_writer.h"
#include "line_scan.h"

namespace recordio {
namespace {

using line_scan::kCarriageReturn;
using line_scan::kLineFeed;

}  // namespace

RecordWriter::~RecordWriter() {
  if (replacing_ && block_.handle_ != platform::kNoHandle) {
    (void)block_.system_.finish_replacement(block_.handle_, false);
  }
}

// Only a file written from its first byte is replaced: what lies before
// the first record written would otherwise have to be copied. The handle
// that read the old file is given up; reads after a rewind read the new one.
// false: that handle's close was refused (condition set); true otherwise,
// the file then replaced or written in place.
bool RecordWriter::start_replacement(const char* name) {
  if (!replace_whole_ || !cut_mark_) return true;
  replace_whole_ = false;  // asked once: a file refused now is written in place
  if (block_.position() != 0 || name == nullptr) return true;
  const platform::Replacement made = block_.system_.open_replacement(name);
  if (made.handle == platform::kNoHandle) return true;
  const platform::Handle old = block_.handle_;
  block_.handle_ = made.handle;
  replacing_ = true;
  fresh_replacement_ = true;
  replaced_ = made.replaced;
  block_.forget_block(0);
  if (old == platform::kNoHandle) return true;
  const platform::SystemError error = block_.system_.close(old);
  if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

platform::SystemError RecordWriter::finish_replacement(bool keep) {
  replacing_ = false;
  return block_.system_.finish_replacement(block_.handle_, keep && !fault_.write_failed);
}

std::optional<platform::FileIdentity> RecordWriter::written_file() const {
  if (replacing_) return replaced_;
  if (block_.handle_ == platform::kNoHandle || block_.system_.is_character_device(block_.handle_))
    return std::nullopt;
  const platform::FileState state = block_.system_.file_state(block_.handle_);
  if (!state.known) return std::nullopt;
  return state.identity;
}

void RecordWriter::note_written(const char* data, std::size_t count) {
  if (count > 0) inside_line_ = data[count - 1] != kLineFeed;
}

bool RecordWriter::write_through(const char* data, std::size_t size) {
  platform::Transferred put = block_.system_.write(block_.handle_, data, size);
  block_.buffer_offset_ += put.count;
  note_written(data, put.count);
  if (put.error != 0)
    return fault_.fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < size) return fault_.fail(ChannelCondition::short_write, ChannelStep::writing);
  return true;
}

// Input read ahead is given up; the system's position goes back to the
// first byte not yet taken, where the output belongs.
bool RecordWriter::leave_reading() {
  if (!block_.holds_input_) return true;
  std::uint64_t position = block_.buffer_offset_ + block_.index_;
  if (block_.index_ != block_.valid_) {
    platform::SystemError error = block_.system_.seek(block_.handle_, position);
    if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::positioning, error);
  }
  block_.forget_block(position);
  return true;
}

bool RecordWriter::put(const char* data, std::size_t size) {
  while (size > 0) {
    if (block_.valid_ == block_.capacity_ && !flush()) return false;
    std::size_t taken = std::min<std::size_t>(size, block_.capacity_ - block_.valid_);
    std::memcpy(block_.buffer_ + block_.valid_, data, taken);
    block_.valid_ += static_cast<std::uint32_t>(taken);
    block_.index_ = block_.valid_;
    dirty_ = true;
    data += taken;
    size -= taken;
  }
  return true;
}

bool RecordWriter::write_record(const char* data, std::uint32_t size) {
  assert(size <= kRecordLength);
  static constexpr char kCrLf[2] = {kCarriageReturn, kLineFeed};
  // LF alone is the last byte of CR LF.
  const std::uint32_t skipped = line_feed_only_ ? 1 : 0;
  const char* const terminator = kCrLf + skipped;
  const std::uint32_t terminator_size = 2 - skipped;
  if (!buffered_) {
    // One system call per record, so a terminal or a pipe gets whole lines.
    char line[kRecordLength + sizeof kCrLf];
    if (size > 0) std::memcpy(line, data, size);  // an empty record may have no data pointer
    std::memcpy(line + size, terminator, terminator_size);
    return write_through(line, size + terminator_size);
  }
  if (!leave_reading()) return false;
  if (cut_mark_ && !tracking_records_ && !end_file_here()) return false;
  if (block_.capacity_ - block_.valid_ >= size + terminator_size) {
    // The usual case, the record and its terminator fit: one copy, as
    // put would make it.
    if (size > 0) std::memcpy(block_.buffer_ + block_.valid_, data, size);
    std::memcpy(block_.buffer_ + block_.valid_ + size, terminator, terminator_size);
    block_.valid_ += size + terminator_size;
    block_.index_ = block_.valid_;
    dirty_ = true;
  } else if (!put(data, size) || !put(terminator, terminator_size)) {
    return false;
  }
  record_end_ = block_.buffer_offset_ + block_.valid_;
  return true;
}

// The cut that the first record after OPEN or REWIND makes, done before
// that record is written: a refused cut leaves the file as it was, and a
// write failing after it leaves whole records only (drop_torn_record).
// Done behind the record, a refused cut would leave new bytes followed by
// old ones.
bool RecordWriter::end_file_here() {
  // A new file made for a replacement has nothing to cut yet.
  if (!fresh_replacement_) {
    platform::SystemError error = block_.system_.set_length(block_.handle_, block_.buffer_offset_);
    if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::cutting, error);
  }
  fresh_replacement_ = false;
  tracking_records_ = true;
  record_end_ = whole_end_ = block_.buffer_offset_;  // where this run's records start
  return true;
}

// A failed write may still have put some of the buffer, start being the
// file offset of its first byte: every line that ended among the bytes put
// is whole in the file. (Records hold no LF of their own in this system's
// files, so a line end is a record end.)
void RecordWriter::note_whole_lines(std::uint64_t start, std::size_t count) {
  if (!tracking_records_) return;
  const std::size_t last = std::string_view(block_.buffer_, count).rfind(kLineFeed);
  if (last != std::string_view::npos) whole_end_ = start + last + 1;
}

// After a write that put only part of what it was given (or, before it,
// part of a record that straddled the buffer), the file ends in a piece of
// a record: cut it away.
void RecordWriter::drop_torn_record() {
  if (!tracking_records_ || block_.buffer_offset_ <= whole_end_) return;
  if (block_.system_.set_length(block_.handle_, whole_end_) == 0)
    block_.buffer_offset_ = whole_end_;
}

bool RecordWriter::flush() {
  if (!dirty_) return true;
  std::uint32_t waiting = block_.valid_;
  const std::uint64_t start = block_.buffer_offset_;
  platform::Transferred put = block_.system_.write(block_.handle_, block_.buffer_, waiting);
  block_.buffer_offset_ += put.count;
  note_written(block_.buffer_, put.count);
  block_.valid_ = 0;
  block_.index_ = 0;
  dirty_ = false;
  if (put.error != 0 || put.count < waiting) {
    note_whole_lines(start, put.count);
    drop_torn_record();
  }
  if (put.error != 0)
    return fault_.fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < waiting) return fault_.fail(ChannelCondition::short_write, ChannelStep::writing);
  if (record_end_ <= block_.buffer_offset_) whole_end_ = record_end_;
  return true;
}

bool RecordWriter::cut() {
  if (!flush()) return false;
  cut_mark_ = false;
  return true;
}

}  // namespace recordio
