// RecordFiles itself: the start of record I/O, the table of connections,
// conditions, and the end of the run. OPEN is open.cpp, READ and REWIND
// reading.cpp, WRITE writing.cpp; the console and diagnostics console.cpp.
#include <new>

#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

RecordFiles::RecordFiles(platform::Platform& system) : system_(system), console_(system, *this) {
  system_.start_io();
}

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
  console_.write_diagnostic(group, number, text);
  finish_run();
  return Status::run_ended();
}

Status RecordFiles::channel_failed(Connection& connection, bool handles_conditions) {
  const FileChannel& channel = *connection.channel;
  MessageText text =
      channel.failed_step() == ChannelStep::copying
          ? copy_failed(connection, channel.condition_text())
          : what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  // A stream that cannot go on has no later record to give: no statement
  // can handle that.
  return signal_condition({connection, handles_conditions && !channel.failure_unhandled()},
                          ConditionKind::error, Group::io, kChannelFailed, text.view());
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

int RecordFiles::end_run() {
  if (!ended_) finish_run();
  return console_.exit_status();
}

bool RecordFiles::ended() const { return ended_; }

void RecordFiles::finish_run() {
  ended_ = true;  // first: nothing said while closing may start a statement
  for (Connection* c = newest_; c != nullptr; c = c->next) (void)close_connection(*c);
}

bool RecordFiles::close_connection(Connection& connection) {
  if (!connection.open) return true;
  connection.open = false;
  FileChannel& channel = *connection.channel;
  if (channel.close(!console_.diagnostic_written())) return true;
  MessageText text =
      what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  console_.write_diagnostic(Group::io, kChannelFailed, text.view());
  return false;
}

void RecordFiles::link(Connection& connection) {
  connection.next = newest_;
  newest_ = &connection;
}

void RecordFiles::unlink(Connection& connection) {
  for (Connection** link = &newest_; *link != nullptr; link = &(*link)->next) {
    if (*link == &connection) {
      *link = connection.next;
      break;
    }
  }
}

}  // namespace recordio
