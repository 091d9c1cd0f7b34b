// RecordFiles itself: the start of record I/O, the table of connections,
// conditions and diagnostics, and the end of the run. OPEN is open.cpp,
// READ and REWIND reading.cpp, WRITE and the console writing.cpp.
#include <new>

#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

RecordFiles::RecordFiles(platform::Platform& system) : system_(system) { system_.start_io(); }

RecordFiles::~RecordFiles() {
  if (!ended_) finish_run();
  while (newest_ != nullptr) {
    Connection* older = newest_->next;
    release(newest_);
    newest_ = older;
  }
}

void RecordFiles::release(Connection* connection) {
  delete connection->channel;
  delete[] connection->name;
  delete[] connection->record_buffer;
  delete connection;
}

Status RecordFiles::end_with_diagnostic(Group group, int number, std::string_view text) {
  write_diagnostic(group, number, text);
  finish_run();
  return Status::run_ended();
}

Status RecordFiles::channel_failed(Connection& connection, bool handles_conditions) {
  const FileChannel& channel = *connection.channel;
  MessageText text =
      what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  return signal_condition({connection, handles_conditions}, ConditionKind::error, Group::io,
                          kChannelFailed, text.view());
}

const Connection* RecordFiles::connection_to(const platform::FileIdentity& file,
                                             const Connection* besides) const {
  for (const Connection* c = newest_; c != nullptr; c = c->next) {
    if (c != besides && c->open && c->identified && c->identity == file) return c;
  }
  return nullptr;
}

// One file under two connections would be read and replaced at once.
Status RecordFiles::refuse_same_file(Connection& connection, const Connection& other) {
  MessageText why;
  // Two names share the line: each gets half of it at most.
  why.add("the same file as ").add_name(name_of(other), MessageText::kNameLimit / 2);
  MessageText text = what_failed("opening ", connection, why.view());
  return end_with_diagnostic(Group::io, kChannelFailed, text.view());
}

Connection* RecordFiles::unit_connection(std::int32_t unit) {
  for (Connection* c = newest_; c != nullptr; c = c->next) {
    if (c->unit == unit) return c;
  }
  return nullptr;
}

Status RecordFiles::signal_condition(Statement statement, ConditionKind kind, Group group,
                                     int number, std::string_view text) {
  if (ended_) return Status::run_ended();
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

void RecordFiles::write_diagnostic(Group group, int number, std::string_view text) {
  // Console records given before the diagnostic go first. If they cannot
  // be written they are dropped: the diagnostic itself is what matters.
  if (console_ != nullptr) {
    // Even while the console itself is being closed, when its last flush
    // may be what tore a line.
    RecordWriter& console = console_->channel->writer();
    if (console_->open) (void)console.flush();
    if (console.ends_inside_line()) {
      // A console line torn by a failed write: the diagnostic starts a line of its own.
      (void)system_.write(console_handle(), "\r\n", 2);
      console.line_ended();
    }
  }
  MessageText line = diagnostic_line(group, number, text);
  (void)system_.write(console_handle(), line.view().data(), line.view().size());
  diagnostic_written_ = true;
}

int RecordFiles::end_run() {
  if (!ended_) finish_run();
  return exit_status();
}

bool RecordFiles::ended() const { return ended_; }

void RecordFiles::note_data_problem() { data_problem_ = true; }

int RecordFiles::exit_status() const {
  if (diagnostic_written_) return 2;
  return data_problem_ ? 1 : 0;
}

void RecordFiles::finish_run() {
  ended_ = true;  // first: nothing said while closing may start a statement
  for (Connection* c = newest_; c != nullptr; c = c->next) (void)close_connection(*c);
}

bool RecordFiles::close_connection(Connection& connection) {
  if (!connection.open) return true;
  connection.open = false;
  FileChannel& channel = *connection.channel;
  if (channel.close(!diagnostic_written_)) return true;
  MessageText text =
      what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  write_diagnostic(Group::io, kChannelFailed, text.view());
  return false;
}

void RecordFiles::unlink(Connection& connection) {
  for (Connection** link = &newest_; *link != nullptr; link = &(*link)->next) {
    if (*link == &connection) {
      *link = connection.next;
      break;
    }
  }
  if (console_ == &connection) console_ = nullptr;
}

}  // namespace recordio
