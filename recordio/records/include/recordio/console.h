// Console, the console of a run and its outcome: the console connection
// made at the first use, on standard output or standard error, the
// diagnostic lines, the exit status they and data problems give, and the
// end of the run, which closes every connection of the run's table.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "recordio/connection.h"
#include "recordio/connection_table.h"
#include "recordio/status.h"

namespace recordio {

class Console {
 public:
  // The console of the run whose connections table holds: nothing made
  // yet, standard output.
  Console(platform::Platform& system, ConnectionTable& table);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console output connection, made at the first call and kept in the
  // table; nullptr only when the run has ended (a failure to make it
  // writes its diagnostic and ends the run).
  Connection* output();

  // Console records and diagnostics go to standard error from now on, so
  // that a unit's records on standard output stay apart from them. Call it
  // before the console's first record.
  void console_to_standard_error();

  // When standard output is the unit's file (the shell opened it there),
  // the console goes to standard error, never into that file. Call it
  // before the console's first record.
  void keep_console_out_of(std::int32_t unit);

  // "*ERR* IO-09 message" and CR LF on standard output, unbuffered, after
  // any console bytes still waiting. Never raises a condition itself:
  // bytes that cannot be written are dropped. The exit status becomes 2.
  void write_diagnostic(Group group, int number, std::string_view text = {});

  // The diagnostic, then the end of the run; gives run_ended().
  Status end_with_diagnostic(Group group, int number, std::string_view text);

  // A data problem was reported on the console: the exit status is at
  // least 1.
  void note_data_problem();

  // 0; 1 after note_data_problem() and no diagnostic; 2 once any
  // diagnostic line was written (or tried).
  int exit_status() const;

  // A diagnostic line was written (or tried): a file being replaced then
  // keeps the old one at the end of the run.
  bool diagnostic_written() const { return diagnostic_written_; }

  // Closes one connection (its output written out first); a failure
  // writes its IO-09 diagnostic. A file being replaced takes the old one's
  // place only when no diagnostic was written. false: the close failed.
  bool close(Connection& connection);

  // The end of the run: every connection of the table closed, newest
  // first, as close() closes it (a failure does not stop the rest). Once
  // only; nothing said while closing starts a statement.
  void end_run();
  bool ended() const { return ended_; }

 private:
  platform::Handle handle() const;
  Connection* make_output();

  platform::Platform& system_;
  ConnectionTable& table_;            // the run's connections, the console's among them
  Connection* connection_ = nullptr;  // made at the first output()
  bool on_error_ = false;             // a unit writes to standard output
  bool data_problem_ = false;
  bool diagnostic_written_ = false;
  bool ended_ = false;
};

}  // namespace recordio
