// WRITE of a record and the terminator of a unit's records.
#include <new>

#include "channel.h"
#include "current_record.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

// What the name led to at OPEN may have been replaced since (by a link to
// another file of the run, say): the file actually written is what counts.
Status RecordFiles::check_written_file(Connection& connection) {
  FileChannel& channel = *connection.channel;
  if (!channel.ready_for_writing()) return channel_failed(connection, false);
  connection.written_file_checked = true;
  const std::optional<platform::FileIdentity> file = channel.written_file();
  const Connection* other = file ? table_.to_file(*file, &connection) : nullptr;
  if (other == nullptr) return {};
  return refuse_same_file(connection, *other);
}

void RecordFiles::set_record_end(std::int32_t unit, RecordEnd end) {
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || connection->channel == nullptr) return;
  if (end == RecordEnd::lf) connection->channel->end_records_with_line_feed();
}

Status RecordFiles::write_record(Connection& connection, std::string_view record) {
  if (ended()) return Status::run_ended();
  if (connection.action == Action::read) {
    // An immutable file says so; for want of permission, the usual words.
    const std::string_view why = connection.write_refusal == platform::kFileImmutable
                                     ? platform::describe_own(platform::kFileImmutable)
                                     : std::string_view("the file may only be read");
    MessageText text = what_failed("writing ", connection, why);
    return signal_condition({connection, false}, ConditionKind::error, Group::io, kActionForbids,
                            text.view());
  }
  FileChannel& channel = *connection.channel;
  if (record.size() > kRecordLength) {
    channel.set_condition(ChannelCondition::invalid_record, ChannelStep::writing);
    return channel_failed(connection, false);
  }
  if (connection.record_count == kMaxRecordCount) {
    MessageText text = what_failed("writing ", connection, "more than 2147483647 records");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  if (!make_record_buffer(connection)) {
    return end_with_diagnostic(Group::mo, kNoMemory, "record buffer");
  }
  if (!connection.written_file_checked && connection.unit != kConsoleUnit) {
    if (Status checked = check_written_file(connection); !checked.ok()) return checked;
  }
  if (!channel.write_record(record.data(), static_cast<std::uint32_t>(record.size()))) {
    return channel_failed(connection, false);
  }
  ++connection.record_count;
  make_current(connection, connection.record_buffer, 0);  // reads as kRecordLength blanks
  return {};
}

}  // namespace recordio
