// READ of a record, the search for a record by its signature, REWIND, and
// the records a READ after a REWIND may pass over without reading them
// again.
#include "channel.h"
#include "current_record.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

Status RecordFiles::rewind_unit(std::int32_t unit) {
  if (ended()) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return {};  // the console is not a unit
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || connection->record_count == 0) return {};
  connection->record_count = 0;
  connection->end_of_file = false;
  if (!connection->channel->rewind(!connection->device)) return channel_failed(*connection, false);
  return {};
}

Status RecordFiles::read_record(Statement statement) {
  Connection& connection = statement.connection;
  // The usual read the short way: nothing to refuse, the end of the file
  // not met yet, the line whole in the buffer. Anything else, the long way.
  LineReader::Line line;
  if (!ended() && connection.action != Action::write && !connection.end_of_file_known &&
      connection.record_count != kMaxRecordCount && connection.record_buffer != nullptr &&
      connection.channel->take_whole_line(kRecordLength, line)) {
    ++connection.record_count;
    make_current(connection, line.data, line.length);
    return {};
  }
  return read_record_in_full(statement);
}

Status RecordFiles::read_record_in_full(Statement statement) {
  if (ended()) return Status::run_ended();
  Connection& connection = statement.connection;
  if (connection.action == Action::write) {
    MessageText text = what_failed("reading ", connection, "the file may only be written");
    return signal_condition(statement, ConditionKind::error, Group::io, kActionForbids,
                            text.view());
  }
  if (connection.end_of_file_known && connection.record_count > connection.end_of_file_position) {
    MessageText text;
    text.add_name(name_of(connection));
    return signal_condition(statement, ConditionKind::error, Group::io, kReadAfterEnd, text.view());
  }
  if (connection.record_count == kMaxRecordCount) {
    MessageText text = what_failed("reading ", connection, "more than 2147483647 records");
    return signal_condition(statement, ConditionKind::error, Group::io, kChannelFailed,
                            text.view());
  }
  if (connection.end_of_file_known && connection.record_count == connection.end_of_file_position) {
    ++connection.record_count;
    return signal_condition(statement, ConditionKind::end_of_file, Group::io, kChannelFailed);
  }
  if (!make_record_buffer(connection)) {
    return end_with_diagnostic(Group::mo, kNoMemory, "record buffer");
  }
  ++connection.record_count;
  LineReader::Line line = connection.channel->read_line(connection.record_buffer, kRecordLength);
  connection.record_data = line.data;
  connection.stored_length = line.end == LineReader::LineEnd::record ? line.length : 0;
  connection.record_unterminated = line.end == LineReader::LineEnd::record && !line.terminated;
  switch (line.end) {
    case LineReader::LineEnd::end_of_file:
      connection.end_of_file_position = connection.record_count - 1;
      connection.end_of_file_known = true;
      return signal_condition(statement, ConditionKind::end_of_file, Group::io, kChannelFailed);
    case LineReader::LineEnd::failed:
      return channel_failed(connection, statement.handles_conditions);
    case LineReader::LineEnd::record: break;
  }
  connection.record_length = kRecordLength;
  connection.current_column = 1;
  return {};
}

RecordView RecordFiles::record(const Connection& connection) const {
  return RecordView(connection.record_data, connection.stored_length);
}

bool RecordFiles::record_unterminated(const Connection& connection) const {
  return connection.record_unterminated;
}

Status RecordFiles::read_line(Connection& connection, bool handles_conditions) {
  return read_record({connection, handles_conditions});
}

Status RecordFiles::find_record(Connection& connection, const RecordSignature& signature,
                                std::int64_t& taken) {
  // A stream keeps of the records passed over only the one found.
  connection.channel->begin_search();
  const Status status = find_record_from_here(connection, signature, taken);
  connection.channel->end_search();
  return status;
}

Status RecordFiles::find_record_from_here(Connection& connection, const RecordSignature& signature,
                                          std::int64_t& taken) {
  const bool scannable = LineReader::scannable(signature);
  for (;;) {
    // The records of the buffer in one pass, under the conditions of
    // read_record's short way: nothing to refuse, nothing to signal.
    if (scannable && !ended() && connection.action != Action::write &&
        !connection.end_of_file_known && connection.record_buffer != nullptr) {
      const LineReader::Found found = connection.channel->find_signature(
          signature, static_cast<std::uint64_t>(kMaxRecordCount - connection.record_count));
      if (found.records > 0) {
        connection.record_count += static_cast<std::int32_t>(found.records);
        make_current(connection, found.last.data, found.last.length);
        taken += static_cast<std::int64_t>(found.records);
        if (found.matched) return {};
      }
    }
    // A line across blocks, the end of the data, a failure: the long way.
    Status status = read_record({connection, true});
    if (!status.ok()) return status;
    ++taken;
    if (signature.matches(record(connection))) return status;
  }
}

Status RecordFiles::skip_records(Connection& connection, std::int32_t count) {
  if (ended()) return Status::run_ended();
  if (count > 0 && connection.record_count == 0) {
    switch (connection.channel->skip_before_mark(static_cast<std::uint64_t>(count))) {
      case LineReader::Skip::done: pass_over(connection, count); return {};
      case LineReader::Skip::failed: return channel_failed(connection, false);
      case LineReader::Skip::must_read: break;
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    Status status = read_record({connection, false});
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace recordio
