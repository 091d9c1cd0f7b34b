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

constexpr char kCrLf[2] = {kCarriageReturn, kLineFeed};

}  // namespace

RecordWriter::~RecordWriter() {
  if (held_ == Held::taken && block_.handle() != platform::kNoHandle) {
    (void)block_.system().finish_replacement(block_.handle(), false);
  }
  drop_prepared();
}

void RecordWriter::set_cut_mark(bool set) {
  assert(state_ != State::first_written);
  if (set && state_ == State::replace_due)
    return;  // a REWIND before the first write: still to be replaced
  state_ = set ? State::first_due : State::passing;
}

void RecordWriter::rewound() {
  assert(state_ != State::first_written);
  if (tracking_records()) state_ = State::passing;  // until REWIND sets the mark again
}

void RecordWriter::replace_when_written() {
  assert(state_ == State::first_due);
  state_ = State::replace_due;
}

platform::SystemError RecordWriter::prepare_replacement(const char* name) {
  assert(state_ == State::replace_due && held_ == Held::none);
  replacement_ = block_.system().open_replacement(name);
  if (replacement_.error != 0) {
    state_ = State::first_due;
    return replacement_.error;
  }
  if (replacement_.handle != platform::kNoHandle) held_ = Held::prepared;
  return 0;
}

void RecordWriter::drop_prepared() {
  if (held_ != Held::prepared) return;
  held_ = Held::none;
  (void)block_.system().finish_replacement(replacement_.handle, false);
}

// Only a file written from its first byte is replaced: what lies before
// the first record written would otherwise have to be copied. The handle
// that read the old file is given up; reads after a rewind read the new one.
bool RecordWriter::start_replacement(const char* name) {
  if (state_ != State::replace_due) return true;
  state_ = State::first_due;  // asked once: a file refused now is written in place
  if (block_.position() != 0 || (held_ == Held::none && name == nullptr)) {
    drop_prepared();
    return true;
  }
  if (held_ == Held::none) {
    replacement_ = block_.system().open_replacement(name);
    if (replacement_.error != 0) {
      return fault_.fail(ChannelCondition::refused, ChannelStep::opening, replacement_.error);
    }
    if (replacement_.handle == platform::kNoHandle) return true;  // opened by name, in place
  }
  const platform::Handle old = block_.exchange_handle(replacement_.handle);
  held_ = Held::taken;
  // A new file has nothing to cut yet; the old one written in place has.
  if (!replacement_.in_place) state_ = State::fresh_first_due;
  block_.forget(0);
  if (old == platform::kNoHandle) return true;
  const platform::SystemError error = block_.system().close(old);
  if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

platform::SystemError RecordWriter::finish_replacement(bool keep) {
  drop_prepared();
  if (held_ != Held::taken) return 0;
  held_ = Held::none;
  return block_.system().finish_replacement(block_.handle(), keep && !fault_.write_failed);
}

std::optional<platform::FileIdentity> RecordWriter::written_file() const {
  if (held_ == Held::taken) {
    if (!replacement_.existed) return std::nullopt;
    return replacement_.replaced;
  }
  if (block_.handle() == platform::kNoHandle ||
      block_.system().is_character_device(block_.handle()))
    return std::nullopt;
  const platform::FileState state = block_.system().file_state(block_.handle());
  if (!state.known) return std::nullopt;
  return state.identity;
}

void RecordWriter::note_written(const char* data, std::size_t count) {
  if (count > 0) inside_line_ = data[count - 1] != kLineFeed;
}

bool RecordWriter::write_through(const char* data, std::size_t size) {
  platform::Transferred put = block_.system().write(block_.handle(), data, size);
  block_.moved_to(block_.start_offset() + put.count);
  note_written(data, put.count);
  if (put.count > 0 && put.count < size) take_back_torn_line(put.count);
  if (put.error != 0)
    return fault_.fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < size) return fault_.fail(ChannelCondition::short_write, ChannelStep::writing);
  return true;
}

// A file written a record at a time (standard output sent to one) that
// took only part of a record (a file-size limit): the piece is cut away
// again when it ends the file, so that it holds whole lines only. A pipe
// or a terminal keeps what it took.
void RecordWriter::take_back_torn_line(std::size_t count) {
  platform::Platform& system = block_.system();
  const platform::FileState state = system.file_state(block_.handle());
  if (!state.known || !state.regular) return;
  const std::optional<std::uint64_t> at = system.position(block_.handle());
  if (!at || *at != state.size || *at < count) return;
  const std::uint64_t line_start = *at - count;
  if (system.set_length(block_.handle(), line_start) != 0) return;
  if (system.seek(block_.handle(), line_start) != 0) return;
  block_.moved_to(block_.start_offset() - count);
  inside_line_ = false;
}

// Input read ahead is given up; the system's position goes back to the
// first byte not yet taken, where the output belongs.
bool RecordWriter::leave_reading() {
  if (!block_.holds_input()) return true;
  const std::uint64_t position = block_.position();
  if (block_.next() != block_.input_end()) {
    platform::SystemError error = block_.system().seek(block_.handle(), position);
    if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::positioning, error);
  }
  block_.forget(position);
  return true;
}

bool RecordWriter::put(const char* data, std::size_t size) {
  while (size > 0) {
    if (block_.room() == 0 && !flush()) return false;
    const std::size_t taken = std::min<std::size_t>(size, block_.room());
    std::memcpy(block_.extend_output(static_cast<std::uint32_t>(taken)), data, taken);
    dirty_ = true;
    data += taken;
    size -= taken;
  }
  return true;
}

bool RecordWriter::write_record(const char* data, std::uint32_t size) {
  if (!add_record(data, size)) return false;
  return !cut_marked() || cut();
}

void RecordWriter::end_torn_line() {
  if (!inside_line_) return;
  (void)block_.system().write(block_.handle(), kCrLf, sizeof kCrLf);
  inside_line_ = false;
}

bool RecordWriter::add_record(const char* data, std::uint32_t size) {
  assert(size <= kRecordLength);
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
  assert(state_ != State::replace_due);  // start_replacement comes first
  if ((state_ == State::first_due || state_ == State::fresh_first_due) && !end_file_here())
    return false;
  if (block_.room() >= size + terminator_size) {
    // The usual case, the record and its terminator fit: one copy, as
    // put would make it.
    char* const space = block_.extend_output(size + terminator_size);
    if (size > 0) std::memcpy(space, data, size);
    std::memcpy(space + size, terminator, terminator_size);
    dirty_ = true;
  } else if (!put(data, size) || !put(terminator, terminator_size)) {
    return false;
  }
  record_end_ = block_.end_offset();
  return true;
}

// The cut that the first record after OPEN or REWIND makes, done before
// that record is written: a refused cut leaves the file as it was, and a
// write failing after it leaves whole records only (drop_torn_record).
// Done behind the record, a refused cut would leave new bytes followed by
// old ones.
bool RecordWriter::end_file_here() {
  assert(state_ == State::first_due || state_ == State::fresh_first_due);
  // A new file made for a replacement has nothing to cut yet.
  if (state_ == State::first_due) {
    platform::SystemError error =
        block_.system().set_length(block_.handle(), block_.start_offset());
    if (error != 0) return fault_.fail(ChannelCondition::refused, ChannelStep::cutting, error);
  }
  state_ = State::first_written;
  record_end_ = whole_end_ = block_.start_offset();  // where this run's records start
  return true;
}

// A failed write may still have put some of the buffer, start being the
// file offset of its first byte: every line that ended among the bytes put
// is whole in the file. (Records hold no LF of their own in this system's
// files, so a line end is a record end.)
void RecordWriter::note_whole_lines(std::uint64_t start, std::string_view put) {
  if (!tracking_records()) return;
  const std::size_t last = put.rfind(kLineFeed);
  if (last != std::string_view::npos) whole_end_ = start + last + 1;
}

// After a write that put only part of what it was given (or, before it,
// part of a record that straddled the buffer), the file ends in a piece of
// a record: cut it away.
void RecordWriter::drop_torn_record() {
  if (!tracking_records() || block_.start_offset() <= whole_end_) return;
  if (block_.system().set_length(block_.handle(), whole_end_) == 0) block_.moved_to(whole_end_);
}

bool RecordWriter::flush() {
  if (!dirty_) return true;
  const std::string_view waiting = block_.bytes();
  const std::uint64_t start = block_.start_offset();
  platform::Transferred put =
      block_.system().write(block_.handle(), waiting.data(), waiting.size());
  const std::string_view gone = block_.output_gone(put.count);
  note_written(gone.data(), gone.size());
  dirty_ = false;
  if (put.error != 0 || put.count < waiting.size()) {
    note_whole_lines(start, gone);
    drop_torn_record();
  }
  if (put.error != 0)
    return fault_.fail(ChannelCondition::refused, ChannelStep::writing, put.error);
  if (put.count < waiting.size())
    return fault_.fail(ChannelCondition::short_write, ChannelStep::writing);
  if (record_end_ <= block_.start_offset()) whole_end_ = record_end_;
  return true;
}

bool RecordWriter::cut() {
  assert(state_ == State::first_written);
  state_ = State::writing;  // whether or not the write succeeds: the repair goes on
  return flush();
}

}  // namespace recordio
