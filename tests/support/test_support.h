// Helpers shared by the test programs: a temporary directory, whole files
// as bytes, child processes (a function or a command) with standard output
// captured or sent somewhere awkward, optionally as an unprivileged user,
// a FIFO's feeder, and what the source and build trees hold (the example,
// the version).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/letter_case.h"
#include "text.h"

namespace f05test {

// Names compared as the converter compares them.
using platform::same_ignoring_case;

#ifdef F05TOXYZ_BINARY
// The converter the tests start and the source tree, as the build names them.
inline const std::string kConverter = F05TOXYZ_BINARY;
inline const std::filesystem::path kSourceDir = F05_SOURCE_DIR;
#endif

// Where temporary files go: TMPDIR when it names something, else /tmp.
std::string temporary_root();

// A fresh directory under temporary_root(), removed with everything in it at the end. Open to
// every user, so a child running as nobody can work in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::string path_;
};

// The whole file as bytes; empty when it cannot be read (check exists()).
std::string read_file(const std::string& path);
// Creates or replaces the file with exactly these bytes.
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
// The names a directory holds, sorted.
inline std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
// Sets the permission bits (e.g. 0444 read-only, 0222 write-only).
void set_mode(const std::string& path, unsigned mode);

// The unprivileged user and group that permission cases run as.
inline constexpr unsigned kNobody = 65534;

// Where a child's standard output goes.
enum class Output {
  captured,     // a pipe read by the parent into ChildResult::output
  dev_full,     // /dev/full: every write fails with "No space left on device"
  closed_pipe,  // a pipe whose reader has already gone
  inherited,    // the test program's own
  file,         // ChildOptions::output_file, created or emptied
  descriptor,   // ChildOptions::output_fd, the parent's (it stays open there)
};

struct ChildOptions {
  std::string directory;  // working directory; empty: unchanged
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
  std::vector<std::string> unset;                                // removed in the child
  // Removes every variable that would redirect the converter's files (F05
  // and F05quelt.xyz in any case; a developer may have one set) before
  // environment is applied.
  bool without_redirections = false;
  bool as_nobody = false;  // drop to uid/gid 65534 (only when running as root)
  Output output = Output::captured;
  std::string output_file;
  int output_fd = -1;
  bool capture_errors = false;  // standard error into ChildResult::errors
  int timeout_seconds = 60;     // then the child is killed
  // What the test runs beside the child (a FIFO's feeder, say), told in the
  // report of a child that hung.
  std::function<std::string()> beside;
};

struct ChildResult {
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it (SIGKILL after the timeout)
  bool timed_out = false;
  std::string output;  // standard output, when captured
  std::string errors;  // standard error, when captured
  // When it hung: what it and every process it started were doing when
  // time ran out (also written to standard error then).
  std::string hang_report;
  bool exited() const { return signal == 0 && !timed_out; }
  // Why it did not exit, for a failure message.
  std::string why_not_exited() const {
    if (timed_out) return "the child hung\n" + hang_report;
    if (signal != 0) return "the child was ended by signal " + std::to_string(signal);
    return "the child exited";
  }
};

#ifndef _WIN32
// What the process and every process below it are doing, from /proc: the
// command, the state, the wait channel and the system call it waits in,
// the open descriptors and what they lead to.
std::string describe_processes(int pid);
#endif

// Runs body in a forked child; its return value is the exit status. Only
// while the test runs no other thread: a child forked beside a thread may
// find a lock (the allocator's) held for ever, so it refuses then. A
// command (run_command) may be started beside threads: its child does
// nothing but what is safe after a fork before it starts the program.
ChildResult run_child(const std::function<int()>& body, const ChildOptions& options = {});

// Runs body as uid/gid 65534 when the test runs as root (as itself
// otherwise) and gives its exit status, or -1 when it did not exit.
int run_as_nobody(const std::function<int()>& body, const std::string& directory = {});

// Runs a program (argv[0] is its path) with no standard input. As nobody,
// a copy of it runs (see runnable_by_nobody).
ChildResult run_command(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A program an unprivileged child will start itself (a shell's "$F05TOXYZ"):
// when the test runs as root, a copy of it in a directory anyone may enter,
// as the build tree may not be (a clone under a private home); the program
// itself otherwise.
std::string runnable_by_nobody(const std::string& program);

#ifndef _WIN32
// A FIFO's writer, on a thread of its own beside the converter: waits for a
// reader to open the FIFO at path, writes bytes and closes its end. It
// waits until it is done or finish() (or its end) tells it to stop, never
// on a clock of its own: a reader that comes late under load still gets
// every byte. Its state says how far it got, for a hang's report.
class FifoFeeder {
 public:
  FifoFeeder(std::string path, std::string bytes);
  ~FifoFeeder() { finish(); }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

  // Stops waiting (for a reader, or for room in the pipe) and joins.
  void finish();
  // Every byte was written and the FIFO closed.
  bool fed() const;
  // How far it got, in words.
  std::string state() const;

 private:
  enum class Stage : std::uint8_t {
    waiting_for_reader,
    writing,
    waiting_for_room,
    fed,
    stopped,
    failed
  };
  void feed();
  void set(Stage stage, std::size_t written, int error = 0);

  std::string path_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Stage stage_ = Stage::waiting_for_reader;
  std::size_t written_ = 0;
  int error_ = 0;
  std::thread thread_;
};
#endif

// Options for a program started as from a user's shell in directory, with
// these variables added: standard output and standard error captured, no
// variable left that would redirect the converter's files.
ChildOptions shell_options(const std::string& directory = {},
                           std::vector<std::pair<std::string, std::string>> environment = {});

// The converter's data reports, each a console line of its own.
inline const std::string kDataNotFound = "*** Data Not Found ***\r\n";
inline const std::string kReadError = "*** Read Error ***\r\n";
inline const std::string kTooManyAtoms = "*** Too Many Atoms ***\r\n";

// The source tree's shipped example, F05 and what it converts to.
std::string example_input();
std::string example_output();
// The example's title record as the XYZ comment line gives it.
inline const std::string kExampleTitle = "title=\" CHLOROBENZENE   GEOMETRY AND ATOMIC NUMBERS\"";
// The project version, as the top-level build file declares it.
std::string project_version();
// The build tree the tested binary belongs to: the nearest directory above
// it that holds a CMakeCache.txt; empty when there is none.
std::filesystem::path build_directory();
// A value from a build tree's cache, e.g. CMAKE_COMMAND.
std::string cache_value(const std::filesystem::path& build, std::string_view name);

}  // namespace f05test
