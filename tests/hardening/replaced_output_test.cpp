// The output is written as a new file and renamed over the old one at the
// end: a name swapped for the input during the run never gets the input
// replaced, a run killed at any moment leaves the old output or a whole
// new one (and on Linux nothing else), and runs racing into one output
// leave one whole output.
// POSIX only: a shell, fork, kill and symbolic links.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/run.h"
#include "f05_builder.h"
#include "fault_injection.h"
#include "memory_platform.h"
#include "test_support.h"

namespace {

using f05test::TempDir;
using platform::testing::Call;

const std::string kOutput = "F05quelt.xyz";

struct SwapCase {
  const char* name;
  Call before;  // the output name becomes a second name of F05 just before this call
  int exit_status;
  std::string console;
  bool converted;  // else F05quelt.xyz is F05 itself, unchanged
};

// The in-memory platform swaps the name at a chosen call: between the
// check at OPEN and the first write, and after the new file was made.
TEST(ReplacedOutput, NameSwappedForTheInputDuringTheRunLeavesTheInputAlone) {
  const SwapCase cases[] = {
      {"BeforeTheNewFileIsMade", Call::replace, 2,
       "*ERR* IO-09 file operation failed: opening F05quelt.xyz: the same file as F05\r\n", false},
      {"AfterTheNewFileIsMade", Call::write, 0, "", true},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryPlatform memory;
    memory.add_file("F05", f05test::small_input());
    memory.add_file(kOutput, "old output\r\n");
    platform::testing::FaultInjection system(memory);
    system.before(c.before, 1, [&memory] { memory.link_file("F05", kOutput); });
    EXPECT_EQ(conversion::run_conversion(system), c.exit_status);
    EXPECT_EQ(memory.console(), c.console);
    EXPECT_EQ(memory.contents("F05"), f05test::small_input()) << "F05 was changed";
    EXPECT_EQ(memory.contents(kOutput),
              c.converted ? f05test::kSmallOutput : f05test::small_input());
    EXPECT_EQ(memory.open_count(), 0u);
    EXPECT_EQ(memory.replacements_pending(), 0u);
  }
}

// The shell a user would start it from, in dir, with "$F05TOXYZ" the converter.
f05test::ChildResult run_shell(const TempDir& dir, const std::string& script, int timeout = 120) {
  f05test::ChildOptions options =
      f05test::shell_options(dir.path(), {{"F05TOXYZ", F05TOXYZ_BINARY}});
  options.timeout_seconds = timeout;
  return f05test::run_command({"/bin/sh", "-c", script}, options);
}

// A real run whose output name another process replaces by a link to F05
// at a moment spread over the run (after the check at OPEN, before the
// first line, after it): F05 always survives. A swap before the new file
// is made is refused (IO-09, status 2); one after it only loses the link.
TEST(ReplacedOutput, LinkToTheInputSwappedInNeverReplacesTheInput) {
  TempDir dir;
  const std::string input = f05test::large_input(999, 600000);
  f05test::write_file(dir.file("F05"), input);
  f05test::write_file(dir.file("F05.kept"), input);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_shell(dir, "exec \"$F05TOXYZ\"").exit_status, 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  const long long whole_us = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
  int refused = 0;
  for (int k = 0; k < 30; ++k) {
    const long long delay_us = whole_us * k / 24;
    SCOPED_TRACE("swap after " + std::to_string(delay_us) + " us");
    const std::string script =
        "rm -f F05quelt.xyz && echo old > F05quelt.xyz && { \"$F05TOXYZ\" & pid=$!; "
        "sleep " +
        std::to_string(static_cast<double>(delay_us) / 1e6) +
        "; "
        "ln -sfn F05 F05quelt.xyz.new && mv -T F05quelt.xyz.new F05quelt.xyz; wait $pid; }";
    const f05test::ChildResult result = run_shell(dir, script);
    ASSERT_TRUE(result.exited());
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 2) << result.exit_status;
    if (result.exit_status == 2) {
      ++refused;
      EXPECT_EQ(
          result.output,
          "*ERR* IO-09 file operation failed: opening F05quelt.xyz: the same file as F05\r\n");
    }
    ASSERT_TRUE(f05test::read_file(dir.file("F05")) == input) << "F05 was replaced";
  }
  std::printf("[ swaps    ] 30 over a run of %lld us: %d refused, the rest converted\n", whole_us,
              refused);
}

struct SignalCase {
  int signal_number;
  int kills;
};

// SIGKILL at 200 moments spread over a run of a large input (and a little
// beyond its end), SIGTERM, SIGINT and SIGHUP at 50 each: the output is the
// old file or the whole new one, and a run a signal ended ends with that
// signal. No other name is left in the directory, but for a SIGKILL in the
// microseconds between the two calls that put the new file in place (a
// link under its hidden name, then the rename): then it is the whole new
// file under that name. Those are counted and shown.
TEST(ReplacedOutput, KilledAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
  TempDir dir;
  const std::string input = f05test::large_input(999, 300000);
  f05test::write_file(dir.file("F05"), input);
  ASSERT_TRUE(run_shell(dir, "exec \"$F05TOXYZ\"").exited());
  const std::string converted = f05test::read_file(dir.file(kOutput));
  ASSERT_EQ(converted.substr(0, 8), "   999\r\n");
  const std::string old = "old output\r\n";

  // How long a whole run lasts here, shell included.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_shell(dir, "exec \"$F05TOXYZ\"").exited());
  const auto whole = std::chrono::steady_clock::now() - started;

  for (const SignalCase& c : {SignalCase{SIGKILL, 200}, SignalCase{SIGTERM, 50},
                              SignalCase{SIGINT, 50}, SignalCase{SIGHUP, 50}}) {
    SCOPED_TRACE(strsignal(c.signal_number));
    int old_kept = 0;
    int new_whole = 0;
    int hidden_left = 0;
    for (int k = 0; k < c.kills; ++k) {
      f05test::write_file(dir.file(kOutput), old);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::setenv("F05TOXYZ", F05TOXYZ_BINARY, 1);
        ::unsetenv("F05");
        ::unsetenv("F05quelt.xyz");
        ::execl("/bin/sh", "sh", "-c", "exec \"$F05TOXYZ\" >/dev/null",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      std::this_thread::sleep_for(whole * (k + 1) / (c.kills * 9 / 10));
      ::kill(child, c.signal_number);
      int status = 0;
      while (::waitpid(child, &status, 0) < 0) {
      }
      const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number;
      EXPECT_TRUE(signalled || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << "kill " << k << ": status " << status;
      const std::string output = f05test::read_file(dir.file(kOutput));
      if (output == old) {
        ++old_kept;
      } else {
        ++new_whole;
        ASSERT_EQ(output.size(), converted.size()) << "kill " << k << ": a torn output";
        ASSERT_TRUE(output == converted) << "kill " << k << ": not the conversion";
      }
      for (const std::string& name : f05test::names_in(dir.path())) {
        if (name == "F05" || name == kOutput) continue;
        ++hidden_left;
        EXPECT_EQ(c.signal_number, SIGKILL) << "kill " << k << ": " << name << " left behind";
        EXPECT_EQ(name.rfind("." + kOutput + ".f05toxyz-", 0), 0u) << "kill " << k << ": " << name;
        EXPECT_TRUE(f05test::read_file(dir.file(name)) == converted)
            << "kill " << k << ": " << name;
        std::filesystem::remove(dir.file(name));
      }
    }
    std::printf(
        "[ kills    ] %d %s over %lld ms: the old output %d times, the whole new one %d "
        "times, a hidden name left %d times\n",
        c.kills, strsignal(c.signal_number),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()),
        old_kept, new_whole, hidden_left);
    EXPECT_LE(hidden_left, c.kills / 20)
        << "the window between the link and the rename is wider than it should be";
  }
}

// What the output file is stays what it is: its permission bits and owner,
// a symbolic link (the file it leads to is replaced), and a file with a
// second name or in a directory the user may not write, written in place.
struct KindCase {
  const char* name;
  std::string setup;  // run by the shell first, in the directory
  bool as_nobody = false;
  std::string written;  // the file that gets the conversion
  std::string check;    // a shell test that must hold afterwards
};

TEST(ReplacedOutput, TheOutputStaysWhatItWas) {
  const std::vector<KindCase> cases = {
      {"PermissionBitsKept",
       "echo old > F05quelt.xyz && chmod 0604 F05quelt.xyz && stat -c %i F05quelt.xyz > inode",
       false, kOutput,
       "[ \"$(stat -c %a F05quelt.xyz)\" = 604 ] && [ \"$(stat -c %i F05quelt.xyz)\" != \"$(cat "
       "inode)\" ]"},
      {"OwnerAndGroupKept", "echo old > F05quelt.xyz && chown 65534:65534 F05quelt.xyz", false,
       kOutput, "[ \"$(stat -c %u:%g F05quelt.xyz)\" = 65534:65534 ]"},
      {"SymbolicLinkStaysALink", "echo old > target && ln -s target F05quelt.xyz", false, "target",
       "[ -L F05quelt.xyz ] && [ \"$(readlink F05quelt.xyz)\" = target ]"},
      {"SecondNameWrittenInPlace", "echo old > F05quelt.xyz && ln F05quelt.xyz second", false,
       "second", "[ \"$(stat -c %h F05quelt.xyz)\" = 2 ] && cmp -s F05quelt.xyz second"},
      {"UnwritableDirectoryWrittenInPlace",
       "mkdir sub && cp F05 sub/F05 && echo old > sub/F05quelt.xyz && "
       "chown 65534 sub/F05quelt.xyz && chmod 0755 sub && stat -c %i sub/F05quelt.xyz > inode",
       true, "sub/F05quelt.xyz",
       "[ \"$(ls -A sub | wc -l)\" = 2 ] && [ \"$(stat -c %i sub/F05quelt.xyz)\" = \"$(cat "
       "inode)\" ]"},
  };
  const bool root = ::geteuid() == 0;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!root && (c.as_nobody || std::string(c.name) == "OwnerAndGroupKept")) continue;
    TempDir dir;
    f05test::write_file(dir.file("F05"), f05test::example_input());
    ASSERT_EQ(run_shell(dir, c.setup).exit_status, 0);
    const std::string converter =
        c.as_nobody ? f05test::runnable_by_nobody(F05TOXYZ_BINARY) : std::string(F05TOXYZ_BINARY);
    f05test::ChildOptions options = f05test::shell_options(dir.path(), {{"F05TOXYZ", converter}});
    options.as_nobody = c.as_nobody;
    const std::string run = c.as_nobody ? "cd sub && exec \"$F05TOXYZ\"" : "exec \"$F05TOXYZ\"";
    const f05test::ChildResult result = f05test::run_command({"/bin/sh", "-c", run}, options);
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
    EXPECT_EQ(f05test::read_file(dir.file(c.written)), f05test::example_output());
    EXPECT_EQ(run_shell(dir, c.check).exit_status, 0) << c.check;
  }
}

// 30 runs on three inputs into one output at once, repeated: the output is
// always one of the three whole conversions, and nothing else is left.
TEST(ReplacedOutput, ConcurrentRunsIntoOneOutputLeaveOneWholeOutput) {
  TempDir dir;
  const std::string inputs[] = {f05test::small_input(), f05test::example_input(),
                                f05test::large_input(999, 0)};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "in" + std::to_string(i);
    f05test::write_file(dir.file(name), inputs[i]);
    ASSERT_EQ(run_shell(dir, "exec \"$F05TOXYZ\" " + name + " " + name + ".xyz").exit_status, 0);
    expected.push_back(f05test::read_file(dir.file(name + ".xyz")));
    std::filesystem::remove(dir.file(name + ".xyz"));
  }
  const std::string script =
      "i=0; while [ $i -lt 30 ]; do \"$F05TOXYZ\" in$((i % 3)) out & i=$((i+1)); done; "
      "s=0; for p in $(jobs -p); do wait $p || s=1; done; exit $s";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const f05test::ChildResult result = run_shell(dir, script);
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
    const std::string out = f05test::read_file(dir.file("out"));
    EXPECT_TRUE(std::find(expected.begin(), expected.end(), out) != expected.end())
        << "a mixed output of " << out.size() << " bytes";
    EXPECT_EQ(f05test::names_in(dir.path()),
              (std::vector<std::string>{"in0", "in1", "in2", "out"}));
  }
}

}  // namespace
