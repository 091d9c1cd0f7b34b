// The console: its connection, the stream it writes to, diagnostic lines,
// the exit status, and the end of the run.
#include "recordio/console.h"

#include <cstring>
#include <new>

#include "channel.h"
#include "message.h"

namespace recordio {

Console::Console(platform::Platform& system, ConnectionTable& table)
    : system_(system), table_(table) {}

platform::Handle Console::handle() const {
  return on_error_ ? system_.standard_error() : system_.standard_output();
}

void Console::console_to_standard_error() {
  if (connection_ == nullptr) on_error_ = true;
}

void Console::keep_console_out_of(std::int32_t unit) {
  const Connection* connection = table_.of_unit(unit);
  if (connection_ != nullptr || connection == nullptr || !connection->identified) return;
  // A connection identified is no character device: a terminal that is
  // both never matches.
  const platform::FileState state = system_.file_state(system_.standard_output());
  if (state.known && state.identity == connection->identity) on_error_ = true;
}

Connection* Console::output() {
  if (connection_ != nullptr || ended_) return connection_;
  return make_output();
}

Connection* Console::make_output() {
  Connection* console = new (std::nothrow) Connection{};
  if (console == nullptr) {
    (void)end_with_diagnostic(Group::mo, kNoMemory, "console connection");
    return nullptr;
  }
  platform::Handle out = handle();
  if (on_error_) {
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
  console->device = system_.is_character_device(out);
  console->channel = new (std::nothrow) FileChannel(system_, out, !console->device, false);
  if (console->channel == nullptr || !console->channel->make_buffer(kConsoleBufferSize)) {
    ConnectionTable::release(console);
    (void)end_with_diagnostic(Group::io, kChannelFailed, "opening standard output: out of memory");
    return nullptr;
  }
  console->open = true;
  table_.add(*console);
  connection_ = console;
  return connection_;
}

void Console::write_diagnostic(Group group, int number, std::string_view text) {
  // Console records given before the diagnostic go first. If they cannot
  // be written they are dropped: the diagnostic itself is what matters.
  if (connection_ != nullptr) {
    // Even while the console itself is being closed, when its last flush
    // may be what tore a line.
    FileChannel& console = *connection_->channel;
    if (connection_->open) (void)console.flush();
    // A console line torn by a failed write: the diagnostic starts a line of its own.
    console.end_torn_line();
  }
  MessageText line = diagnostic_line(group, number, text);
  (void)system_.write(handle(), line.view().data(), line.view().size());
  diagnostic_written_ = true;
}

Status Console::end_with_diagnostic(Group group, int number, std::string_view text) {
  write_diagnostic(group, number, text);
  end_run();
  return Status::run_ended();
}

void Console::note_data_problem() { data_problem_ = true; }

int Console::exit_status() const {
  if (diagnostic_written_) return 2;
  return data_problem_ ? 1 : 0;
}

bool Console::close(Connection& connection) {
  if (!connection.open) return true;
  connection.open = false;
  FileChannel& channel = *connection.channel;
  if (channel.close(output_kept())) return true;
  MessageText text =
      what_failed(step_words(channel.failed_step()), connection, channel.condition_text());
  write_diagnostic(Group::io, kChannelFailed, text.view());
  return false;
}

void Console::end_run() {
  if (ended_) return;
  ended_ = true;  // first: nothing said while closing may start a statement
  for (Connection* c = table_.newest(); c != nullptr; c = c->next) (void)close(*c);
}

}  // namespace recordio
