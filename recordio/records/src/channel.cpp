// The channel itself: its buffer, its conditions, write access gained when
// first needed, the copy of a file that cannot be repositioned, and its
// closing. The reading is channel_reading.cpp (on the line reader,
// line_reader.cpp); the records written go through the record writer
// (record_writer.cpp).
#include <cassert>

#include "channel.h"

namespace recordio {

void FileChannel::open_when_used(const char* name, bool can_write, platform::Access writing) {
  name_ = name;
  can_write_ = can_write;
  writing_ = writing;
}

bool FileChannel::make_buffer(std::uint32_t capacity) {
  if (!make_block(capacity)) return fail(ChannelCondition::no_memory, ChannelStep::opening);
  return true;
}

void FileChannel::set_condition(ChannelCondition condition, ChannelStep step) {
  fail(condition, step);
}

std::string_view FileChannel::condition_text() const {
  switch (fault_.condition) {
    case ChannelCondition::none: return {};
    case ChannelCondition::short_write: return "disk full";
    case ChannelCondition::invalid_record: return "invalid record";
    case ChannelCondition::no_memory: return "out of memory";
    case ChannelCondition::bad_operation: return "bad operation";
    case ChannelCondition::end_of_file: return "end of file";
    case ChannelCondition::refused: return system_.describe(fault_.error);
  }
  return {};
}

// The file is opened again with write access and the new handle takes the
// place of the old one, which could only read: nothing waits in it. Output
// goes where the next input byte would have come from. A refused close of
// the old handle is still told, though it loses nothing.
bool FileChannel::gain_write_access() {
  platform::Opened opened = system_.open(name_, writing_);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  const std::uint64_t position = this->position();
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
  forget_block(position);
  if (reading == platform::kNoHandle) return true;
  platform::SystemError error = system_.close(reading);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

bool FileChannel::ready_for_writing() {
  if (!writer_.start_replacement(name_)) return false;
  if (writer_.replacing()) can_write_ = true;
  return can_write_ || gain_write_access();
}

bool FileChannel::copy_to(platform::Handle copy) {
  assert(!holds_input_ && !writer_.dirty() && valid_ == 0);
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

bool FileChannel::close(bool keep) {
  bool flushed = writer_.flush();
  if (!owns_handle_ || handle_ == platform::kNoHandle) return flushed;
  platform::SystemError error =
      writer_.replacing() ? writer_.finish_replacement(keep && flushed) : system_.close(handle_);
  handle_ = platform::kNoHandle;
  if (!flushed) return false;
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

}  // namespace recordio
