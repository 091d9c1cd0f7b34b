// Marks of records, to take a record read earlier once more without
// reading every record between: the channel's side and the connection's.
#include <cstdint>

#include "channel.h"
#include "current_record.h"
#include "recordio/record_files.h"

namespace recordio {

bool FileChannel::read_from(std::uint64_t offset, std::uint64_t lines) {
  // Output waiting in the buffer means it holds no input: not taken there.
  if (reader_.resume_in_buffer(offset, lines)) return true;
  if (!writer_.flush()) return false;
  if (reader_.streaming()) {  // nothing to position: the stream gives what it kept
    if (!reader_.leave_block()) return fail_reading(ChannelStep::reading);
    block_.input_from(offset);
    return true;
  }
  const platform::SystemError error = block_.system().seek(block_.handle(), offset);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::positioning, error);
  block_.input_from(offset);
  return true;
}

RecordFiles::RecordMark RecordFiles::mark_record(const Connection& connection) const {
  RecordMark mark;
  if (connection.channel == nullptr || connection.device || connection.record_count < 1)
    return mark;
  mark.known = connection.channel->last_line_start(mark.offset);
  mark.record_count = connection.record_count;
  return mark;
}

Status RecordFiles::return_to_record(Connection& connection, RecordMark mark) {
  if (ended()) return Status::run_ended();
  if (!mark.known) {  // a mark of no record: nothing to return to
    connection.channel->set_condition(ChannelCondition::bad_operation, ChannelStep::positioning);
    return channel_failed(connection, false);
  }
  if (!connection.channel->read_from(mark.offset,
                                     static_cast<std::uint64_t>(mark.record_count - 1))) {
    return channel_failed(connection, false);
  }
  connection.end_of_file = false;
  pass_over(connection, mark.record_count - 1);
  return {};
}

}  // namespace recordio
