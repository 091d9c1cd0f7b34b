#include "recordio/records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "channel.h"
#include "message.h"
#include "platform/letter_case.h"

namespace recordio {

using platform::same_ignoring_case;
namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kMaxKeywordLength = 15;

std::string_view trim_blanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// The keyword values of one OPEN specifier, in the order of its enum.
template <typename Value, std::size_t N>
bool match_keyword(std::string_view given, const std::array<std::string_view, N>& words,
                   Value& value) {
  if (given.size() > kMaxKeywordLength) return false;
  given = trim_blanks(given);
  for (std::size_t i = 0; i < N; ++i) {
    if (same_ignoring_case(given, words[i])) {
      value = static_cast<Value>(i);
      return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 4> kStatusWords = {"unknown", "old", "new", "scratch"};
constexpr std::array<std::string_view, 3> kAccessWords = {"sequential", "direct", "append"};
constexpr std::array<std::string_view, 2> kFormWords = {"formatted", "unformatted"};

// Action from the permissions of an existing file; a file that allows
// neither is tried for both, and the system's refusal is the diagnostic.
Action action_for(const platform::Attributes& file) {
  if (!file.exists) return Action::read_write;
  if (file.readable && !file.writable) return Action::read;
  if (file.writable && !file.readable) return Action::write;
  return Action::read_write;
}

platform::Access access_for(Action action) {
  switch (action) {
    case Action::read: return platform::Access::read;
    case Action::write: return platform::Access::write;
    case Action::read_write: return platform::Access::read_write;
  }
  return platform::Access::read_write;
}

// What OPEN asks of the system; the rest is asked for when first used
// (FileChannel). Write access waits for the first write: a FIFO open for
// writing is its own writer and never sees the end of its data, and a
// running program cannot be opened for writing at all. A FIFO waits for
// its first read too, since opening it for reading waits for a writer; so
// does a file that may only be written, having nothing to read. A file
// that OPEN creates gets its access now, and so does a directory, which
// the system refuses when that includes writing, as it always did.
std::optional<platform::Access> access_at_open(const platform::Attributes& file, Action action) {
  if (!file.exists || file.directory) return access_for(action);
  if (file.fifo || action == Action::write) return std::nullopt;
  return platform::Access::read;
}

std::string_view step_words(ChannelStep step) {
  switch (step) {
    case ChannelStep::opening: return "opening ";
    case ChannelStep::reading: return "reading ";
    case ChannelStep::writing: return "writing ";
    case ChannelStep::positioning: return "positioning ";
    case ChannelStep::cutting: return "cutting ";
    case ChannelStep::closing: return "closing ";
    case ChannelStep::copying: return "copying ";
  }
  return {};
}

std::string_view name_of(const Connection& connection) {
  if (connection.unit == kConsoleUnit && connection.name == nullptr) return "standard output";
  return connection.name != nullptr ? std::string_view(connection.name) : std::string_view();
}

// "reading F05: end of file" and the like.
MessageText what_failed(std::string_view step, const Connection& connection,
                        std::string_view why) {
  MessageText text;
  text.add(step).add_name(name_of(connection)).add(": ").add(why);
  return text;
}

}  // namespace

RecordFiles::RecordFiles(platform::Platform& system) : system_(system) { system_.start_io(); }

platform::Handle RecordFiles::console_handle() {
  return console_on_error_ ? system_.standard_error() : system_.standard_output();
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

Status RecordFiles::open_unit(std::int32_t unit, std::string_view name, std::string_view status,
                              std::string_view access, std::string_view form, Naming naming) {
  if (ended_) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return end_with_diagnostic(Group::io, kBadKeyword, "UNIT");
  OpenStatus status_value{};
  AccessMode access_value{};
  Form form_value{};
  if (!match_keyword(status, kStatusWords, status_value)) {
    return end_with_diagnostic(Group::io, kBadKeyword, "STATUS");
  }
  if (!match_keyword(access, kAccessWords, access_value)) {
    return end_with_diagnostic(Group::io, kBadKeyword, "ACCESS");
  }
  if (!match_keyword(form, kFormWords, form_value)) {
    return end_with_diagnostic(Group::io, kBadKeyword, "FORM");
  }

  if (!replace_connection(unit)) return Status::run_ended();
  Connection* connection = new (std::nothrow) Connection{};
  if (connection == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "connection record");
  Status made = make_connection(*connection, unit, name, status_value, naming);
  if (!made.ok()) {
    release(connection);
    return made;
  }
  connection->access = access_value;
  connection->form = form_value;
  connection->next = newest_;
  newest_ = connection;
  return {};
}

// A unit has at most one connection: a new OPEN replaces the old one.
// false: closing the old one failed and the run has ended.
bool RecordFiles::replace_connection(std::int32_t unit) {
  Connection* old = unit_connection(unit);
  if (old == nullptr) return true;
  bool closed = close_connection(*old);
  unlink(*old);
  release(old);
  if (!closed) finish_run();
  return closed;
}

Status RecordFiles::open_standard_unit(std::int32_t unit, StandardStream stream) {
  if (ended_) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return end_with_diagnostic(Group::io, kBadKeyword, "UNIT");
  if (!replace_connection(unit)) return Status::run_ended();
  Connection* connection = new (std::nothrow) Connection{};
  if (connection == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "connection record");
  Status made = make_standard_connection(*connection, unit, stream);
  if (!made.ok()) {
    release(connection);
    return made;
  }
  connection->next = newest_;
  newest_ = connection;
  return {};
}

void RecordFiles::console_to_standard_error() {
  if (console_ == nullptr) console_on_error_ = true;
}

Status RecordFiles::make_standard_connection(Connection& connection, std::int32_t unit,
                                             StandardStream stream) {
  const bool input = stream == StandardStream::input;
  const std::string_view name = input ? "standard input" : "standard output";
  char* copy = new (std::nothrow) char[name.size() + 1];
  if (copy == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "file name");
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  connection.name = copy;
  connection.unit = unit;
  connection.status = input ? OpenStatus::old : OpenStatus::unknown;
  connection.record_length_limit = kRecordLength;
  connection.block_size = kBlockSize;
  connection.action = input ? Action::read : Action::write;
  // Never cut, a record at a time: it may be a pipe, a terminal, or a file
  // the caller opened to append to.
  connection.device = true;
  const platform::Handle handle = input ? system_.standard_input() : system_.standard_output();
  connection.channel = new (std::nothrow) FileChannel(system_, handle, false, false);
  if (connection.channel == nullptr || !connection.channel->make_buffer(kBlockSize)) {
    MessageText text = what_failed("opening ", connection, "out of memory");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  connection.open = true;
  return {};
}

Status RecordFiles::copy_if_not_repositionable(std::int32_t unit) {
  if (ended_) return Status::run_ended();
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || unit == kConsoleUnit) return {};
  // A file that may only be written has nothing to copy: its reads are
  // refused as they always were.
  if (connection->action == Action::write) return {};
  FileChannel& channel = *connection->channel;
  // A FIFO is opened when first read: that is now.
  if (!channel.ready_for_reading()) return channel_failed(*connection, false);
  if (system_.can_reposition(channel.handle())) return {};
  platform::Opened copy = system_.open_temporary();
  if (copy.error == 0 && channel.copy_to(copy.handle)) {
    connection->device = false;  // a plain file now
    return {};
  }
  const bool read_failed = copy.error == 0 && channel.failed_step() == ChannelStep::reading;
  const std::string_view why = copy.error != 0 ? system_.describe(copy.error) : channel.condition_text();
  MessageText text;
  if (read_failed) {
    text = what_failed("reading ", *connection, why);
  } else {
    text.add("copying ").add(name_of(*connection)).add(" to a temporary file: ").add(why);
  }
  return end_with_diagnostic(Group::io, kChannelFailed, text.view());
}

void RecordFiles::set_record_end(std::int32_t unit, RecordEnd end) {
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || connection->channel == nullptr) return;
  if (end == RecordEnd::lf) connection->channel->end_records_with_line_feed();
}

// Everything of OPEN after the keywords; on failure the caller drops the
// connection, which is not yet in the table.
Status RecordFiles::make_connection(Connection& connection, std::int32_t unit,
                                    std::string_view name, OpenStatus status, Naming naming) {
  connection.unit = unit;
  connection.status = status;
  name = trim_blanks(name);
  if (naming == Naming::environment) {
    if (std::optional<std::string_view> redirected = system_.environment(name)) name = *redirected;
  }
  char* copy = new (std::nothrow) char[name.size() + 1];
  if (copy == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "file name");
  if (!name.empty()) std::memcpy(copy, name.data(), name.size());  // a blank name has no data
  copy[name.size()] = '\0';
  connection.name = copy;

  platform::Attributes file = system_.attributes(connection.name);
  if (status == OpenStatus::old && !file.exists) {
    MessageText text;
    text.add_name(connection.name);
    return end_with_diagnostic(Group::io, kFileNotFound, text.view());
  }
  connection.blank_mode = BlankMode::null;
  connection.carriage_control = false;
  connection.share_mode = ShareMode::compat;
  connection.record_length_limit = kRecordLength;
  connection.block_size = kBlockSize;
  // A FIFO is written like a device: a pipe cannot be cut.
  connection.device = file.exists && (file.character_device || file.fifo);
  connection.action = action_for(file);
  // One file under two names would be read and replaced at once. A file
  // this OPEN creates is new: no connection has it yet.
  if (file.exists && !connection.device) {
    if (const Connection* other = connection_to(file.identity)) {
      MessageText why;
      why.add("the same file as ").add_name(name_of(*other));
      MessageText text = what_failed("opening ", connection, why.view());
      return end_with_diagnostic(Group::io, kChannelFailed, text.view());
    }
    connection.identified = true;
    connection.identity = file.identity;
  }

  const std::optional<platform::Access> now = access_at_open(file, connection.action);
  platform::Handle handle = platform::kNoHandle;
  if (now) {
    platform::Opened opened = system_.open(connection.name, *now);
    if (opened.error != 0) {
      MessageText text = what_failed("opening ", connection, system_.describe(opened.error));
      return end_with_diagnostic(Group::io, kChannelFailed, text.view());
    }
    handle = opened.handle;
  }
  connection.channel = new (std::nothrow) FileChannel(system_, handle, !connection.device, true);
  if (connection.channel == nullptr || !connection.channel->make_buffer(kBlockSize)) {
    if (connection.channel == nullptr) {
      if (handle != platform::kNoHandle) (void)system_.close(handle);
    } else {
      (void)connection.channel->close();
    }
    MessageText text = what_failed("opening ", connection, "out of memory");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  // A FIFO is written with write access alone: held open for reading as
  // well it would not wait for its reader, and what it holds would be lost
  // when closed before one came.
  connection.channel->open_when_used(
      connection.name, now && *now != platform::Access::read,
      file.fifo ? platform::Access::write : access_for(connection.action));
  connection.channel->cut_mark = !connection.device;
  connection.record_count = 0;
  connection.end_of_file_known = false;
  connection.end_of_file = false;
  connection.open = true;
  return {};
}

Status RecordFiles::rewind_unit(std::int32_t unit) {
  if (ended_) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return {};  // the console is not a unit
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || connection->record_count == 0) return {};
  connection->record_count = 0;
  connection->end_of_file = false;
  if (!connection->channel->rewind()) return channel_failed(*connection, false);
  connection->channel->cut_mark = !connection->device;
  return {};
}

const Connection* RecordFiles::connection_to(const platform::FileIdentity& file) const {
  for (const Connection* c = newest_; c != nullptr; c = c->next) {
    if (c->open && c->identified && c->identity == file) return c;
  }
  return nullptr;
}

Connection* RecordFiles::unit_connection(std::int32_t unit) {
  for (Connection* c = newest_; c != nullptr; c = c->next) {
    if (c->unit == unit) return c;
  }
  return nullptr;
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

bool RecordFiles::make_record_buffer(Connection& connection) {
  if (connection.record_buffer == nullptr) {
    connection.record_buffer = new (std::nothrow) char[kRecordLength + 1];
  }
  return connection.record_buffer != nullptr;
}

Status RecordFiles::read_record(Statement statement) {
  Connection& connection = statement.connection;
  // The usual read the short way: nothing to refuse, the end of the file
  // not met yet, the line whole in the buffer. Anything else, the long way.
  FileChannel::Line line;
  if (!ended_ && connection.action != Action::write && !connection.end_of_file_known &&
      connection.record_count != kMaxRecordCount && connection.record_buffer != nullptr &&
      connection.channel->take_whole_line(kRecordLength, line)) {
    ++connection.record_count;
    connection.record_data = line.data;
    connection.stored_length = line.length;
    connection.record_length = kRecordLength;
    connection.current_column = 1;
    return {};
  }
  return read_record_in_full(statement);
}

Status RecordFiles::read_record_in_full(Statement statement) {
  if (ended_) return Status::run_ended();
  Connection& connection = statement.connection;
  if (connection.action == Action::write) {
    MessageText text = what_failed("reading ", connection, "the file may only be written");
    return signal_condition(statement, ConditionKind::error, Group::io, kActionForbids,
                            text.view());
  }
  if (connection.end_of_file_known && connection.record_count > connection.end_of_file_position) {
    return signal_condition(statement, ConditionKind::error, Group::io, kReadAfterEnd,
                            name_of(connection));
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
  FileChannel::Line line = connection.channel->read_line(connection.record_buffer, kRecordLength);
  connection.record_data = line.data;
  connection.stored_length = line.end == FileChannel::LineEnd::record ? line.length : 0;
  switch (line.end) {
    case FileChannel::LineEnd::end_of_file:
      connection.end_of_file_position = connection.record_count - 1;
      connection.end_of_file_known = true;
      return signal_condition(statement, ConditionKind::end_of_file, Group::io, kChannelFailed);
    case FileChannel::LineEnd::failed:
      return channel_failed(connection, statement.handles_conditions);
    case FileChannel::LineEnd::record:
      break;
  }
  connection.record_length = kRecordLength;
  connection.current_column = 1;
  return {};
}

RecordView RecordFiles::record(const Connection& connection) const {
  return RecordView(connection.record_data, connection.stored_length);
}

Status RecordFiles::read_line(Connection& connection, bool handles_conditions) {
  return read_record({connection, handles_conditions});
}

Status RecordFiles::skip_records(Connection& connection, std::int32_t count) {
  if (ended_) return Status::run_ended();
  if (count > 0 && connection.record_count == 0) {
    switch (connection.channel->skip_before_mark(static_cast<std::uint64_t>(count))) {
      case FileChannel::Skip::done:
        connection.record_count = count;
        connection.record_data = nullptr;
        connection.stored_length = 0;
        connection.record_length = kRecordLength;
        connection.current_column = 1;
        return {};
      case FileChannel::Skip::failed: return channel_failed(connection, false);
      case FileChannel::Skip::must_read: break;
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    Status status = read_record({connection, false});
    if (!status.ok()) return status;
  }
  return {};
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
    FileChannel& console = *console_->channel;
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
  if (channel.close()) return true;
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
