// The console: its connection, the stream it writes to, diagnostic lines
// and the exit status.
#include "recordio/console.h"

#include <cstring>
#include <new>

#include "channel.h"
#include "message.h"
#include "recordio/record_files.h"

namespace recordio {

Console::Console(platform::Platform& system, RecordFiles& files) : system_(system), files_(files) {}

platform::Handle Console::handle() const {
  return on_error_ ? system_.standard_error() : system_.standard_output();
}

void Console::console_to_standard_error() {
  if (connection_ == nullptr) on_error_ = true;
}

void Console::keep_console_out_of(std::int32_t unit) {
  const Connection* connection = files_.unit_connection(unit);
  if (connection_ != nullptr || connection == nullptr || !connection->identified) return;
  // A connection identified is no character device: a terminal that is
  // both never matches.
  const platform::FileState state = system_.file_state(system_.standard_output());
  if (state.known && state.identity == connection->identity) on_error_ = true;
}

Connection* Console::output() {
  if (connection_ != nullptr || files_.ended()) return connection_;
  return make_output();
}

Connection* Console::make_output() {
  Connection* console = new (std::nothrow) Connection{};
  if (console == nullptr) {
    (void)files_.end_with_diagnostic(Group::mo, kNoMemory, "console connection");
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
    RecordFiles::release(console);
    (void)files_.end_with_diagnostic(Group::io, kChannelFailed,
                                     "opening standard output: out of memory");
    return nullptr;
  }
  console->open = true;
  files_.link(*console);
  connection_ = console;
  return connection_;
}

void Console::write_diagnostic(Group group, int number, std::string_view text) {
  // Console records given before the diagnostic go first. If they cannot
  // be written they are dropped: the diagnostic itself is what matters.
  if (connection_ != nullptr) {
    // Even while the console itself is being closed, when its last flush
    // may be what tore a line.
    RecordWriter& console = connection_->channel->writer();
    if (connection_->open) (void)console.flush();
    if (console.ends_inside_line()) {
      // A console line torn by a failed write: the diagnostic starts a line of its own.
      (void)system_.write(handle(), "\r\n", 2);
      console.line_ended();
    }
  }
  MessageText line = diagnostic_line(group, number, text);
  (void)system_.write(handle(), line.view().data(), line.view().size());
  diagnostic_written_ = true;
}

void Console::note_data_problem() { data_problem_ = true; }

int Console::exit_status() const {
  if (diagnostic_written_) return 2;
  return data_problem_ ? 1 : 0;
}

}  // namespace recordio
