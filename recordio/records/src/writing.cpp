// WRITE of a record, the terminator of a unit's records, and the console.
#include <cstring>
#include <new>

#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

platform::Handle RecordFiles::console_handle() {
  return console_on_error_ ? system_.standard_error() : system_.standard_output();
}

void RecordFiles::console_to_standard_error() {
  if (console_ == nullptr) console_on_error_ = true;
}

void RecordFiles::keep_console_out_of(std::int32_t unit) {
  const Connection* connection = unit_connection(unit);
  if (console_ != nullptr || connection == nullptr || !connection->identified) return;
  // A connection identified is no character device: a terminal that is
  // both never matches.
  const platform::FileState state = system_.file_state(system_.standard_output());
  if (state.known && state.identity == connection->identity) console_on_error_ = true;
}

// What the name led to at OPEN may have been replaced since (by a link to
// another file of the run, say): the file actually written is what counts.
Status RecordFiles::check_written_file(Connection& connection) {
  FileChannel& channel = *connection.channel;
  if (!channel.ready_for_writing()) return channel_failed(connection, false);
  channel.writing_checked = true;
  const std::optional<platform::FileIdentity> file = channel.written_file();
  const Connection* other = file ? connection_to(*file, &connection) : nullptr;
  if (other == nullptr) return {};
  return refuse_same_file(connection, *other);
}

void RecordFiles::set_record_end(std::int32_t unit, RecordEnd end) {
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || connection->channel == nullptr) return;
  if (end == RecordEnd::lf) connection->channel->end_records_with_line_feed();
}

Connection* RecordFiles::console_output() {
  if (console_ != nullptr || ended_) return console_;
  Connection* console = new (std::nothrow) Connection{};
  if (console == nullptr) {
    (void)end_with_diagnostic(Group::mo, kNoMemory, "console connection");
    return nullptr;
  }
  platform::Handle out = console_handle();
  if (console_on_error_) {
    static constexpr std::string_view kName = "standard error";
    char* name = new (std::nothrow) char[kName.size() + 1];
    if (name != nullptr) {
      std::memcpy(name, kName.data(), kName.size());
      name[kName.size()] = '\0';
    }
    console->name = name;  // without it the console is called standard output
  }
  console->unit = kConsoleUnit;
  console->action = Action::write;
  console->record_length_limit = kRecordLength;
  console->block_size = kConsoleBufferSize;
  console->device = system_.is_character_device(out);
  console->channel = new (std::nothrow) FileChannel(system_, out, !console->device, false);
  if (console->channel == nullptr || !console->channel->make_buffer(kConsoleBufferSize)) {
    release(console);
    (void)end_with_diagnostic(Group::io, kChannelFailed, "opening standard output: out of memory");
    return nullptr;
  }
  console->open = true;
  console->next = newest_;
  newest_ = console;
  console_ = console;
  return console_;
}

Status RecordFiles::write_record(Connection& connection, std::string_view record) {
  if (ended_) return Status::run_ended();
  if (connection.action == Action::read) {
    MessageText text = what_failed("writing ", connection, "the file may only be read");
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
  if (!channel.writing_checked && connection.unit != kConsoleUnit) {
    if (Status checked = check_written_file(connection); !checked.ok()) return checked;
  }
  if (!channel.write_record(record.data(), static_cast<std::uint32_t>(record.size()))) {
    return channel_failed(connection, false);
  }
  // The first record after OPEN or REWIND ends the file behind it.
  if (channel.cut_mark && !channel.cut()) return channel_failed(connection, false);
  ++connection.record_count;
  connection.record_data = connection.record_buffer;
  connection.stored_length = 0;  // reads as kRecordLength blanks
  connection.record_length = kRecordLength;
  connection.current_column = 1;
  return {};
}

}  // namespace recordio
