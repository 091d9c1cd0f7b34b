// OPEN: the name and the file it stands for, the action a file's
// permissions allow, a unit connected to a standard stream, and an input
// that cannot be repositioned read once as a stream.
#include <cstring>
#include <new>
#include <optional>

#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

namespace {

constexpr char kBlank = ' ';

std::string_view trim_blanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  // Both ends lie inside the text: no bounds check of substr needed.
  return std::string_view(text.data() + first, last - first + 1);
}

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
// the system refuses when that includes writing: the refusal is OPEN's
// diagnostic.
std::optional<platform::Access> access_at_open(const platform::Attributes& file, Action action) {
  if (!file.exists || file.directory) return access_for(action);
  if (file.fifo || action == Action::write) return std::nullopt;
  return platform::Access::read;
}

}  // namespace

Status RecordFiles::open_unit(std::int32_t unit, std::string_view name, OpenStatus status,
                              Naming naming) {
  if (ended()) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return end_with_diagnostic(Group::io, kBadKeyword, "UNIT");

  if (!replace_connection(unit)) return Status::run_ended();
  Connection* connection = new (std::nothrow) Connection{};
  if (connection == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "connection record");
  Status made = make_connection(*connection, unit, name, status == OpenStatus::old, naming);
  if (!made.ok()) {
    ConnectionTable::release(connection);
    return made;
  }
  table_.add(*connection);
  return {};
}

// A unit has at most one connection: a new OPEN replaces the old one.
// false: closing the old one failed and the run has ended.
bool RecordFiles::replace_connection(std::int32_t unit) {
  Connection* old = unit_connection(unit);
  if (old == nullptr) return true;
  const bool closed = console_.close(*old);
  table_.remove(*old);
  if (!closed) console_.end_run();
  return closed;
}

Status RecordFiles::open_standard_unit(std::int32_t unit, StandardStream stream) {
  if (ended()) return Status::run_ended();
  if (unit < 0 || unit > kMaxUnit) return end_with_diagnostic(Group::io, kBadKeyword, "UNIT");
  if (!replace_connection(unit)) return Status::run_ended();
  Connection* connection = new (std::nothrow) Connection{};
  if (connection == nullptr) return end_with_diagnostic(Group::mo, kNoMemory, "connection record");
  Status made = make_standard_connection(*connection, unit, stream);
  if (!made.ok()) {
    ConnectionTable::release(connection);
    return made;
  }
  table_.add(*connection);
  return {};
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
  connection.action = input ? Action::read : Action::write;
  // Never cut, a record at a time: it may be a pipe, a terminal, or a file
  // the caller opened to append to.
  connection.device = true;
  const platform::Handle handle = input ? system_.standard_input() : system_.standard_output();
  // A directory has no records: refused as one named is, before a read.
  if (input && system_.file_state(handle).directory) {
    MessageText text = what_failed("reading ", connection, "Is a directory");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  // Data sent to a stream the process was started without would be lost
  // without a word (the guard put the null device there).
  if (!input && system_.started_without(handle)) {
    MessageText text = what_failed("opening ", connection, "closed when the run started");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  // The file the stream is open on, whatever its name: standard input may
  // be the very file the output names, standard output the input.
  if (!system_.is_character_device(handle)) {
    const platform::FileState state = system_.file_state(handle);
    if (state.known) {
      if (const Connection* other = table_.to_file(state.identity)) {
        return refuse_same_file(connection, *other);
      }
      connection.identified = true;
      connection.identity = state.identity;
    }
  }
  connection.channel = new (std::nothrow) FileChannel(system_, handle, false, false);
  if (connection.channel == nullptr || !connection.channel->make_buffer(kBlockSize)) {
    MessageText text = what_failed("opening ", connection, "out of memory");
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  connection.written_file_checked = true;  // just now
  connection.open = true;
  return {};
}

Status RecordFiles::read_once_if_stream(std::int32_t unit, Rereading rereading) {
  if (ended()) return Status::run_ended();
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || unit == kConsoleUnit) return {};
  // A file that may only be written has nothing to read: its reads are
  // refused, as every read of such a file is.
  if (connection->action == Action::write) return {};
  switch (connection->channel->prepare_reading(rereading)) {
    case FileChannel::Source::failed: return channel_failed(*connection, false);
    case FileChannel::Source::file:
      // Standard input redirected from a file: its records can be marked
      // like a named file's (only writing cares for a device's rules).
      if (connection->action == Action::read) connection->device = false;
      return {};
    case FileChannel::Source::stream:
      connection->device = false;  // read as a file from now on: its records can be marked
      return {};
  }
  return {};
}

Status RecordFiles::read_to_end(std::int32_t unit) {
  if (ended()) return Status::run_ended();
  Connection* connection = unit_connection(unit);
  if (connection == nullptr || unit == kConsoleUnit || connection->channel == nullptr) return {};
  if (!connection->channel->read_to_end()) return channel_failed(*connection, false);
  return {};
}

// Where a stream's kept bytes were to go: TMPDIR may name a place that
// fails. The two names share what the reason leaves of the line.
MessageText RecordFiles::copy_failed(const Connection& connection, std::string_view why) {
  constexpr std::string_view kCopying = "copying ";
  constexpr std::string_view kInto = " to a temporary file in ";
  const std::size_t words = kCopying.size() + kInto.size() + 2 + why.size();
  const std::size_t each =
      MessageText::kNameLimit > words ? (MessageText::kNameLimit - words) / 2 : 0;
  MessageText text;
  text.add(kCopying).add_name(name_of(connection), each).add(kInto);
  text.add_name(system_.temporary_directory(), each).add(": ").add(why);
  return text;
}

// Everything of OPEN after the unit's check; on failure the caller drops the
// connection, which is not yet in the table.
Status RecordFiles::make_connection(Connection& connection, std::int32_t unit,
                                    std::string_view name, bool must_exist, Naming naming) {
  connection.unit = unit;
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
  if (must_exist && !file.exists) {
    MessageText text;
    text.add_name(connection.name);
    return end_with_diagnostic(Group::io, kFileNotFound, text.view());
  }
  // A FIFO is written like a device: a pipe cannot be cut.
  connection.device = file.exists && (file.character_device || file.fifo);
  connection.action = action_for(file);
  connection.write_refusal = file.write_refusal;
  // One file under two names would be read and replaced at once: a FIFO
  // too, which would get its own output back. A file this OPEN creates is
  // new: no connection has it yet. A character device (/dev/null) may be
  // both.
  if (file.exists && !file.character_device) {
    if (const Connection* other = table_.to_file(file.identity)) {
      return refuse_same_file(connection, *other);
    }
    connection.identified = true;
    connection.identity = file.identity;
  }

  // A file the run may make (OPEN that does not ask for an old one), to be
  // replaced whole: found now, once, and not made on disk before the end.
  const bool replaced = !connection.device && !file.directory;
  const bool prepared = replaced && !must_exist && connection.action != Action::read;
  const std::optional<platform::Access> now =
      prepared && !file.exists ? std::nullopt : access_at_open(file, connection.action);
  const bool writes_now = now.has_value() && *now != platform::Access::read;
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
  using Output = FileChannel::Output;
  const Output output = connection.device ? Output::passing
                        : !replaced       ? Output::cut
                        : prepared        ? Output::prepared
                                          : Output::replaced;
  if (const platform::SystemError error = connection.channel->open_when_used(
          connection.name, writes_now,
          file.fifo ? platform::Access::write : access_for(connection.action), output);
      error != 0) {
    (void)connection.channel->close();
    MessageText text = what_failed("opening ", connection, system_.describe(error));
    return end_with_diagnostic(Group::io, kChannelFailed, text.view());
  }
  connection.record_count = 0;
  connection.end_of_file_known = false;
  connection.end_of_file = false;
  connection.open = true;
  return {};
}

}  // namespace recordio
