// Faults the real system produces on demand: full devices, directories,
// permissions seen by an unprivileged user, devices and pipes as input,
// and a file-size limit. The converter runs as a user runs it.
// POSIX only: file-size limits, /dev/full, an unprivileged user and forked converters.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using f05test::ChildOptions;
using f05test::ChildResult;
using f05test::kDataNotFound;
using f05test::kReadError;
using f05test::TempDir;

const std::string kOutput = "F05quelt.xyz";

std::optional<std::string> file_of(const TempDir& dir, const std::string& name) {
  if (!f05test::exists(dir.file(name))) return std::nullopt;
  return f05test::read_file(dir.file(name));
}

// Neither variable of the converter's files comes from the test's own
// environment by chance.
ChildOptions options_in(const TempDir& dir) {
  ChildOptions options;
  options.directory = dir.path();
  options.unset = {"F05", "f05", "F05quelt.xyz", "f05quelt.xyz", "F05QUELT.XYZ"};
  options.timeout_seconds = 30;
  return options;
}

ChildResult run_converter(const ChildOptions& options) {
  return f05test::run_command({F05TOXYZ_BINARY}, options);
}

ChildOptions with_environment(const TempDir& dir, const std::string& name,
                              const std::string& value) {
  ChildOptions options = options_in(dir);
  options.environment = {{name, value}};
  return options;
}

ChildOptions as_nobody(const TempDir& dir) {
  ChildOptions options = options_in(dir);
  options.as_nobody = true;
  return options;
}

std::string words(int error) { return std::strerror(error); }

// The run ended by itself with one diagnostic line of the given code that
// says why in one of the given ways (the system's words, mostly).
void expect_one_diagnostic(const ChildResult& result, const std::string& code,
                           const std::vector<std::string>& any_of) {
  ASSERT_TRUE(result.exited()) << "signal " << result.signal
                               << (result.timed_out ? " (timeout)" : "");
  EXPECT_EQ(result.exit_status, 2);
  const std::string& line = result.output;
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.rfind("*ERR* " + code + " ", 0), 0u) << line;
  EXPECT_EQ(line.find("\r\n"), line.size() - 2) << "exactly one line: " << line;
  bool said_why = any_of.empty();
  for (const auto& reason : any_of) said_why = said_why || line.find(reason) != std::string::npos;
  EXPECT_TRUE(said_why) << line;
}

// The output holds whole records from the start of the expected output and
// nothing else: what was written before a fault, never a torn record.
void expect_whole_records_prefix(const std::string& actual, const std::string& expected) {
  EXPECT_EQ(expected.compare(0, actual.size(), actual), 0) << "not a prefix: " << actual;
  if (!actual.empty()) {
    EXPECT_TRUE(actual.size() >= 2 && actual.compare(actual.size() - 2, 2, "\r\n") == 0)
        << "torn last record: " << actual;
  }
}

TEST(RealFaults, OutputOnDevFullGivesTheSystemsReason) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  auto result = run_converter(with_environment(dir, kOutput, "/dev/full"));
  expect_one_diagnostic(result, "IO-09", {words(ENOSPC)});
  EXPECT_EQ(f05test::names_in(dir.path()), std::vector<std::string>{"F05"});
  EXPECT_EQ(file_of(dir, "F05"), f05test::example_input());
}

TEST(RealFaults, DirectoryAsInputEndsBeforeTheOutputIsMade) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("F05"));
  auto result = run_converter(options_in(dir));
  expect_one_diagnostic(result, "IO-09", {words(EISDIR)});
  EXPECT_EQ(f05test::names_in(dir.path()), std::vector<std::string>{"F05"});
}

TEST(RealFaults, DirectoryAsOutputIsLeftAlone) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  std::filesystem::create_directory(dir.file(kOutput));
  auto result = run_converter(options_in(dir));
  expect_one_diagnostic(result, "IO-09", {words(EISDIR)});
  EXPECT_TRUE(std::filesystem::is_empty(dir.file(kOutput)));
  EXPECT_EQ(file_of(dir, "F05"), f05test::example_input());
}

TEST(RealFaults, UnreadableInputForAnUnprivilegedUser) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  f05test::set_mode(dir.file("F05"), 0000);
  auto result = run_converter(as_nobody(dir));
  expect_one_diagnostic(result, "IO-09", {words(EACCES)});
  EXPECT_EQ(f05test::names_in(dir.path()), std::vector<std::string>{"F05"});
}

TEST(RealFaults, WriteOnlyInputIsReportedAndKeptIntact) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  f05test::set_mode(dir.file("F05"), 0222);  // writable by nobody, readable by no one
  auto result = run_converter(as_nobody(dir));
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.output, kReadError + kDataNotFound + kReadError + kDataNotFound);
  EXPECT_EQ(result.exit_status, 1);
  f05test::set_mode(dir.file("F05"), 0644);
  EXPECT_EQ(file_of(dir, "F05"), f05test::example_input());
  EXPECT_EQ(file_of(dir, kOutput), "");
}

TEST(RealFaults, ReadOnlyOutputForAnUnprivilegedUserIsUnchanged) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  const std::string old = "old contents\r\nkept as they are\r\n";
  f05test::write_file(dir.file(kOutput), old);
  f05test::set_mode(dir.file(kOutput), 0444);
  auto result = run_converter(as_nobody(dir));
  expect_one_diagnostic(result, "IO-30", {});
  EXPECT_EQ(file_of(dir, kOutput), old);
}

TEST(RealFaults, CharacterDeviceAsInputReadsAsEmpty) {
  TempDir dir;
  auto result = run_converter(with_environment(dir, "F05", "/dev/null"));
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.output, kDataNotFound + kDataNotFound);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(file_of(dir, kOutput), "");
}

TEST(RealFaults, FifoAsInputConvertsASmallFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("F05").c_str(), 0644), 0) << std::strerror(errno);
  const std::string input = f05test::example_input();
  ASSERT_LT(input.size(), 4096u);
  std::thread writer(f05test::feed_fifo, dir.file("F05"), input, 20);
  ChildOptions options = options_in(dir);
  options.timeout_seconds = 20;
  auto result = run_converter(options);
  writer.join();
  ASSERT_FALSE(result.timed_out) << "the converter hung on a pipe";
  ASSERT_TRUE(result.exited()) << "signal " << result.signal;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file_of(dir, kOutput), f05test::example_output());
}

// The limit holds across exec, as for a user who ran the converter under
// "ulimit -f"; SIGXFSZ is at its default, as a shell leaves it.
ChildResult run_with_file_size_limit(const ChildOptions& options, rlim_t limit) {
  return f05test::run_child(
      [limit]() {
        rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 126;
        char binary[] = F05TOXYZ_BINARY;
        char* argv[] = {binary, nullptr};
        ::execv(binary, argv);
        return 127;
      },
      options);
}

struct SizeLimitCase {
  const char* name;
  rlim_t limit;
  std::string old_output;
  // A second name for the output (a hard link): it is written in place,
  // not replaced, and ends behind its last whole record.
  bool hard_linked = false;
};

TEST(RealFaults, FileSizeLimitKeepsTheOldFileOrOnlyWholeRecords) {
  const SizeLimitCase cases[] = {
      {"NothingFits", 0, ""},
      {"HalfTheCountLine", 4, ""},
      {"JustTheCountLine", 8, ""},
      {"InsideTheThirdAtomLine", 8 + 2 * 49 + 20, std::string(30, 'x')},
      {"InPlaceNothingFits", 0, "", true},
      {"InPlaceInsideTheThirdAtomLine", 8 + 2 * 49 + 20, "", true},
      {"InPlaceLongOldFileIsCutAtTheLimit", 100, std::string(300, 'x'), true},
  };
  const std::string expected = f05test::example_output();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    f05test::write_file(dir.file("F05"), f05test::example_input());
    if (!c.old_output.empty() || c.hard_linked)
      f05test::write_file(dir.file(kOutput), c.old_output);
    if (c.hard_linked) {
      ASSERT_EQ(::link(dir.file(kOutput).c_str(), dir.file("second name").c_str()), 0);
    }
    auto result = run_with_file_size_limit(options_in(dir), c.limit);
    // A write cut short by the limit may be told as the short write itself.
    expect_one_diagnostic(result, "IO-09", {words(EFBIG), "disk full"});
    auto output = file_of(dir, kOutput);
    ASSERT_TRUE(output.has_value());
    if (c.hard_linked) {
      expect_whole_records_prefix(*output, expected);
      EXPECT_LE(output->size(), c.limit);
      EXPECT_EQ(f05test::names_in(dir.path()),
                (std::vector<std::string>{"F05", kOutput, "second name"}));
    } else {
      EXPECT_EQ(*output, c.old_output) << "the old file is kept whole";
      EXPECT_EQ(f05test::names_in(dir.path()), (std::vector<std::string>{"F05", kOutput}))
          << "something left behind";
    }
  }
}

}  // namespace

struct BrokenConsoleCase {
  const char* name;
  f05test::Output output;
  std::string input;
  int exit_status;
  bool output_converted;  // else the old output stays as it was
};

// Standard output that cannot be written: the reports (two for an empty
// F05) are dropped, the run ends at once with status 2 and the files are
// as a run with a working console leaves them. Nothing to say, nothing lost.
TEST(RealFaults, ConsoleThatCannotBeWritten) {
  const std::string old = "old output\r\n";
  const BrokenConsoleCase cases[] = {
      {"DevFullWithReports", f05test::Output::dev_full, "", 2, false},
      {"ClosedPipeWithReports", f05test::Output::closed_pipe, "", 2, false},
      {"DevFullWithNothingToSay", f05test::Output::dev_full, f05test::example_input(), 0, true},
      {"ClosedPipeWithNothingToSay", f05test::Output::closed_pipe, f05test::example_input(), 0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    f05test::write_file(dir.file("F05"), c.input);
    f05test::write_file(dir.file(kOutput), old);
    ChildOptions options = options_in(dir);
    options.output = c.output;
    options.timeout_seconds = 20;
    auto result = run_converter(options);
    ASSERT_TRUE(result.exited()) << "signal " << result.signal
                                 << (result.timed_out ? " (timeout)" : "");
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(file_of(dir, kOutput), c.output_converted ? f05test::example_output() : old);
    EXPECT_EQ(file_of(dir, "F05"), c.input);
  }
}
