// The channel itself: its buffer, its conditions, write access gained when
// first needed, a file read once as a stream, and its
// closing. The reading is channel_reading.cpp (on the line reader,
// line_reader.cpp); the records written go through the record writer
// (record_writer.cpp).
#include "channel.h"

namespace recordio {

platform::SystemError FileChannel::open_when_used(const char* name, bool can_write,
                                                  platform::Access writing, Output output) {
  name_ = name;
  can_write_ = can_write;
  writing_ = writing;
  writer_.set_cut_mark(output >= Output::cut);
  if (output >= Output::replaced) writer_.replace_when_written();
  return output == Output::prepared ? writer_.prepare_replacement(name) : 0;
}

bool FileChannel::make_buffer(std::uint32_t capacity) {
  if (!reader_.make_block(capacity)) return fail(ChannelCondition::no_memory, ChannelStep::opening);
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
    case ChannelCondition::refused: return block_.system().describe(fault_.error);
    case ChannelCondition::stream_failed: return fault_.reason;
  }
  return {};
}

// The file is opened again with write access and the new handle takes the
// place of the old one, which could only read: nothing waits in it. Output
// goes where the next input byte would have come from. A refused close of
// the old handle is still told, though it loses nothing.
bool FileChannel::gain_write_access() {
  platform::Opened opened = block_.system().open(name_, writing_);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  const std::uint64_t position = block_.position();
  if (position != 0) {
    platform::SystemError error = block_.system().seek(opened.handle, position);
    if (error != 0) {
      (void)block_.system().close(opened.handle);
      return fail(ChannelCondition::refused, ChannelStep::positioning, error);
    }
  }
  const platform::Handle reading = block_.exchange_handle(opened.handle);
  can_write_ = true;
  block_.forget(position);
  if (reading == platform::kNoHandle) return true;
  platform::SystemError error = block_.system().close(reading);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::closing, error);
  return true;
}

bool FileChannel::ready_for_writing() {
  if (!writer_.start_replacement(name_)) return false;
  if (writer_.replacing()) can_write_ = true;
  return can_write_ || gain_write_access();
}

FileChannel::Source FileChannel::prepare_reading(Rereading rereading) {
  reader_.set_rereading(rereading);
  // A FIFO is opened when first read: that is now.
  if (block_.handle() == platform::kNoHandle && !open_for_reading()) return Source::failed;
  if (block_.system().can_reposition(block_.handle())) return Source::file;
  return read_as_stream() ? Source::stream : Source::failed;
}

// Before the first transfer: the file cannot be repositioned.
bool FileChannel::read_as_stream() {
  if (!reader_.read_once()) return fail(ChannelCondition::no_memory, ChannelStep::opening);
  return true;
}

bool FileChannel::read_to_end() {
  if (!reader_.streaming()) return true;
  if (!reader_.drain()) return fail_reading(ChannelStep::reading);
  return true;
}

bool FileChannel::fail_reading(ChannelStep step) {
  const StreamFault* stream = reader_.stream_fault();
  if (stream == nullptr) return fail(ChannelCondition::refused, step, reader_.refusal());
  switch (stream->kind) {
    case StreamFault::Kind::reading:
      fail(ChannelCondition::refused, ChannelStep::reading, stream->error);
      break;
    case StreamFault::Kind::copying:
      if (stream->error != 0) {
        fail(ChannelCondition::refused, ChannelStep::copying, stream->error);
      } else {
        fail(ChannelCondition::stream_failed, ChannelStep::copying);
        fault_.reason = stream->reason;
      }
      break;
    case StreamFault::Kind::decoding:
    case StreamFault::Kind::none:
      fail(ChannelCondition::stream_failed, ChannelStep::reading);
      fault_.reason = stream->reason;
      break;
  }
  fault_.unhandled = true;
  return false;
}

bool FileChannel::close(bool keep) {
  bool flushed = writer_.flush();
  writer_.drop_prepared();  // nothing was written: a file the run made goes
  if (!owns_handle_ || block_.handle() == platform::kNoHandle) return flushed;
  const ChannelStep step = writer_.replaces_whole() ? ChannelStep::replacing : ChannelStep::closing;
  platform::SystemError error = writer_.replacing() ? writer_.finish_replacement(keep && flushed)
                                                    : block_.system().close(block_.handle());
  (void)block_.exchange_handle(platform::kNoHandle);
  if (!flushed) return false;
  if (error != 0) return fail(ChannelCondition::refused, step, error);
  return true;
}

}  // namespace recordio
