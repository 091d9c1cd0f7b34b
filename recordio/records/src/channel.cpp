// The channel itself: its making, its buffer, its conditions, the copy of
// a file that cannot be repositioned, and its closing. The reading is
// channel_reading.cpp (on the line reader, line_reader.cpp), the record
// writer channel_writing.cpp.
#include <cassert>

#include "channel.h"

namespace recordio {

FileChannel::FileChannel(platform::Platform& system, platform::Handle handle, bool buffered,
                         bool owns_handle)
    : LineReader(system, handle), buffered_(buffered), owns_handle_(owns_handle) {}

FileChannel::~FileChannel() {
  // Never closed: a new file made to replace the old one goes.
  if (replacing_ && handle_ != platform::kNoHandle) (void)system_.finish_replacement(handle_, false);
}

void FileChannel::open_when_used(const char* name, bool can_write, platform::Access writing) {
  name_ = name;
  can_write_ = can_write;
  writing_ = writing;
}

bool FileChannel::make_buffer(std::uint32_t capacity) {
  if (!make_block(capacity)) return fail(ChannelCondition::no_memory, ChannelStep::opening);
  return true;
}

bool FileChannel::fail(ChannelCondition condition, ChannelStep step, platform::SystemError error) {
  if (step == ChannelStep::writing || step == ChannelStep::cutting || step == ChannelStep::positioning) {
    write_failed_ = true;
  }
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

bool FileChannel::close(bool keep) {
  bool flushed = flush();
  if (!owns_handle_ || handle_ == platform::kNoHandle) return flushed;
  platform::SystemError error =
      replacing_ ? system_.finish_replacement(handle_, keep && flushed && !write_failed_)
                 : system_.close(handle_);
  replacing_ = false;
  handle_ = platform::kNoHandle;
  if (!flushed) return false;
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

}  // namespace recordio
