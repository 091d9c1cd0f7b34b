// RecordFiles itself: the start of record I/O, conditions, a channel's
// failure as one, and the end of the run. OPEN is open.cpp, READ and
// REWIND reading.cpp, WRITE writing.cpp; the connection table
// connection_table.cpp; the console, diagnostics and the closing of the
// connections console.cpp.
#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

RecordFiles::RecordFiles(platform::Platform& system) : system_(system), console_(system, table_) {
  system_.start_io();
}

// The table releases the connections after.
RecordFiles::~RecordFiles() { console_.end_run(); }

Status RecordFiles::end_with_diagnostic(Group group, int number, std::string_view text) {
  return console_.end_with_diagnostic(group, number, text);
}

Status RecordFiles::channel_failed(Connection& connection, bool handles_conditions) {
  const FileChannel& channel = *connection.channel;
  MessageText text =
      what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  return signal_condition({connection, handles_conditions}, ConditionKind::error, Group::io,
                          kChannelFailed, text.view());
}

// One file under two connections would be read and replaced at once.
Status RecordFiles::refuse_same_file(Connection& connection, const Connection& other) {
  MessageText why;
  // Two names share the line: each gets half of it at most.
  why.add("the same file as ").add_name(name_of(other), MessageText::kNameLimit / 2);
  MessageText text = what_failed("opening ", connection, why.view());
  // Ends the run directly, not through signal_condition(), so a statement that handles conditions
  // cannot carry on.
  return end_with_diagnostic(Group::io, kChannelFailed, text.view());
}

Connection* RecordFiles::unit_connection(std::int32_t unit) { return table_.of_unit(unit); }

Status RecordFiles::signal_condition(Statement statement, ConditionKind kind, Group group,
                                     int number, std::string_view text) {
  if (ended()) return Status::run_ended();
  if (kind == ConditionKind::end_of_file) statement.connection.end_of_file = true;
  if (kind != ConditionKind::fatal && statement.handles_conditions) {
    return kind == ConditionKind::end_of_file ? Status::end_of_file() : Status::error(number);
  }
  if (kind == ConditionKind::end_of_file) {
    MessageText words = what_failed("reading ", statement.connection, "end of file");
    return end_with_diagnostic(Group::io, kChannelFailed, words.view());
  }
  return end_with_diagnostic(group, number, text);
}

int RecordFiles::end_run() {
  console_.end_run();
  return console_.exit_status();
}

}  // namespace recordio
