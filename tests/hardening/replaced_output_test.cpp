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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <random>
#include <thread>
#include <vector>
#include <sys/resource.h>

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
  Call before;  // the output name becomes a second name of target just before this call
  std::string target;
  std::string console;
};

// The in-memory platform swaps the name at a chosen call: before the
// output is found at OPEN (then it is the input, refused as such), while
// the input is read, and after the new file was written. The output is
// found once: a swap after that never gets the file it leads to written,
// and the run is refused before the rename.
TEST(ReplacedOutput, NameSwappedDuringTheRunWritesNoOtherFile) {
  const std::string changed =
      "*ERR* IO-09 file operation failed: replacing F05quelt.xyz: the output changed during the "
      "run\r\n";
  const SwapCase cases[] = {
      {"ForTheInputBeforeTheOutputIsFound", Call::replace, "F05",
       "*ERR* IO-09 file operation failed: opening F05quelt.xyz: the same file as F05\r\n"},
      {"ForTheInputWhileItIsRead", Call::read, "F05", changed},
      {"ForAnotherFileWhileTheInputIsRead", Call::read, "secret", changed},
      {"ForTheInputAfterTheNewFileIsWritten", Call::write, "F05", changed},
      {"ForAnotherFileAfterTheNewFileIsWritten", Call::write, "secret", changed},
  };
  for (const SwapCase& c : cases) {
    for (const bool had_output : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (had_output ? ", over an old output" : ", no old output"));
      platform::MemoryPlatform memory;
      memory.add_file("F05", f05test::small_input());
      memory.add_file("secret", "another user's file\r\n");
      if (had_output) memory.add_file(kOutput, "old output\r\n");
      platform::testing::FaultInjection system(memory);
      system.before(c.before, 1, [&memory, &c] { memory.link_file(c.target, kOutput); });
      EXPECT_EQ(conversion::run_conversion(system), 2);
      EXPECT_EQ(memory.console(), c.console);
      EXPECT_EQ(memory.contents("F05"), f05test::small_input()) << "F05 was changed";
      EXPECT_EQ(memory.contents("secret"), "another user's file\r\n")
          << "the file swapped in was changed";
      EXPECT_EQ(memory.contents(kOutput), memory.contents(c.target));
      EXPECT_EQ(memory.open_count(), 0u);
      EXPECT_EQ(memory.replacements_pending(), 0u);
    }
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
// at a moment spread over the run (before the output is found, while the
// input is read, after the last line): F05 always survives. A swap before
// the output is found is refused as the input (IO-09, status 2), one after
// it as a changed output; one after the run only loses the link.
// Each swap is seen to land (its rename took), and some land while the
// run still goes on (the converter was still there after the rename, or
// it refused): without them nothing was tried.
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
  int during_the_run = 0;
  for (int k = 0; k < 30; ++k) {
    const long long delay_us = whole_us * k / 24;
    SCOPED_TRACE("swap after " + std::to_string(delay_us) + " us");
    // landed: the swap took; during: and the run was still going on then.
    const std::string script =
        "rm -f F05quelt.xyz landed during && echo old > F05quelt.xyz && { \"$F05TOXYZ\" & pid=$!; "
        "sleep " +
        std::to_string(static_cast<double>(delay_us) / 1e6) +
        "; "
        "ln -sfn F05 F05quelt.xyz.new && mv -T F05quelt.xyz.new F05quelt.xyz && : >landed && "
        "{ ! kill -0 $pid 2>/dev/null || : >during; }; wait $pid; }";
    const f05test::ChildResult result = run_shell(dir, script);
    ASSERT_TRUE(result.exited()) << result.why_not_exited();
    EXPECT_TRUE(f05test::exists(dir.file("landed"))) << "the swap did not land";
    if (f05test::exists(dir.file("during")) || result.exit_status == 2) ++during_the_run;
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 2) << result.exit_status;
    if (result.exit_status == 2) {
      ++refused;
      EXPECT_TRUE(
          result.output ==
              "*ERR* IO-09 file operation failed: opening F05quelt.xyz: the same file as F05\r\n" ||
          result.output ==
              "*ERR* IO-09 file operation failed: replacing F05quelt.xyz: the output changed "
              "during the run\r\n")
          << result.output;
    }
    ASSERT_TRUE(f05test::read_file(dir.file("F05")) == input) << "F05 was replaced";
  }
  EXPECT_GT(during_the_run, 0) << "no swap landed while a run went on";
  std::printf(
      "[ swaps    ] 30 over a run of %lld us: %d while it ran, %d refused, the rest converted\n",
      whole_us, during_the_run, refused);
}

struct SignalCase {
  int signal_number;
  int kills;
  bool old_output;  // else there was none
};

// How many SIGKILLs: F05_KILLS in the environment, else 200 (the figures
// for 1,000 and more come from a longer run with it set).
int kill_count() {
  const char* given = std::getenv("F05_KILLS");
  const int count = given != nullptr ? std::atoi(given) : 0;
  return count > 0 ? count : 200;
}

// What the killed runs convert: a run of the first block far into a large
// input, and --xyz --all over a trajectory of large frames.
struct KilledScene {
  const char* name;
  std::string input;
  const char* options;  // after the program's name, for the shell
  bool every_signal;    // else SIGKILL alone, at half the count
};

// frames blocks of count carbon atoms, each behind a step record.
std::string trajectory(int count, int frames) {
  f05test::F05Builder f05;
  f05.headers().atomic_numbers(std::vector<int>(static_cast<std::size_t>(count), 6));
  for (int frame = 1; frame <= frames; ++frame) {
    f05.line(" STEP " + std::to_string(frame));
    for (int i = 1; i <= count; ++i) {
      f05.atom("0." + f05test::ten_digits(i * 7919LL + frame) + "D+01",
               "-0." + f05test::ten_digits(i * 104729LL) + "D+00", "0.5000000000D+00", i);
    }
    f05.terminator();
  }
  return f05.str();
}

// SIGKILL at moments drawn uniformly over a whole run (and a little beyond
// its end), over an old output and with none, and every other signal that
// ends a process at 20 moments each: the output is the old file (or none)
// or the whole new one, and a run a signal ended ends with that signal. No
// other name is left in the directory, but for a SIGKILL in the moment
// between the two calls that put the new file in place over an old one (a
// link under its hidden name, then the rename): then it is the whole new
// file under that name, counted and shown, and the next run into the
// output removes it.
TEST(ReplacedOutput, KilledAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
  const KilledScene scenes[] = {
      {"first block of a large input", f05test::large_input(999, 300000), "", true},
      {"--xyz --all over 40 frames of 999 atoms", trajectory(999, 40), " --xyz --all", false},
  };
  for (const KilledScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    TempDir dir;
    f05test::write_file(dir.file("F05"), scene.input);
    const std::string command = std::string("exec \"$F05TOXYZ\"") + scene.options;
    ASSERT_EQ(run_shell(dir, command).exit_status, 0);
    const std::string converted = f05test::read_file(dir.file(kOutput));
    ASSERT_GT(converted.size(), 40000u);  // 999 atoms at least
    const std::string old = "old output\r\n";

    // How long a whole run lasts here, shell included.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_shell(dir, command).exited());
    const auto whole = std::chrono::steady_clock::now() - started;

    const int kills = scene.every_signal ? kill_count() : kill_count() / 2;
    std::vector<SignalCase> cases = {{SIGKILL, kills, true}, {SIGKILL, kills, false}};
    for (const int other : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) {
      if (scene.every_signal) cases.push_back({other, 20, true});
    }
    const std::string script = command + " >/dev/null";
    std::mt19937_64 random(20261231);
    for (const SignalCase& c : cases) {
      SCOPED_TRACE(std::string(strsignal(c.signal_number)) +
                   (c.old_output ? ", old output" : ", no old output"));
      int old_kept = 0;
      int new_whole = 0;
      // A copy stays until a run gets as far as its clean-up: the next kill
      // may see it again, so each is counted once, by its name.
      std::set<std::string> copies;
      std::uniform_int_distribution<long long> moment(
          0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
      for (int k = 0; k < c.kills; ++k) {
        if (c.old_output) {
          f05test::write_file(dir.file(kOutput), old);
        } else {
          std::filesystem::remove(dir.file(kOutput));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
          ::setenv("F05TOXYZ", F05TOXYZ_BINARY, 1);
          ::unsetenv("F05");
          ::unsetenv("F05quelt.xyz");
          // SIGQUIT and SIGXCPU would leave a core file beside the output.
          const rlimit no_core{0, 0};
          (void)::setrlimit(RLIMIT_CORE, &no_core);
          ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
          ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, c.signal_number);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number;
        EXPECT_TRUE(signalled || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "kill " << k << ": status " << status;
        if (!f05test::exists(dir.file(kOutput))) {
          EXPECT_FALSE(c.old_output) << "kill " << k << ": the old output is gone";
          ++old_kept;
        } else {
          const std::string output = f05test::read_file(dir.file(kOutput));
          if (c.old_output && output == old) {
            ++old_kept;
          } else {
            ++new_whole;
            ASSERT_EQ(output.size(), converted.size()) << "kill " << k << ": a torn output";
            ASSERT_TRUE(output == converted) << "kill " << k << ": not the conversion";
          }
        }
        for (const std::string& name : f05test::names_in(dir.path())) {
          if (name == "F05" || name == kOutput) continue;
          copies.insert(name);
          EXPECT_EQ(c.signal_number, SIGKILL) << "kill " << k << ": " << name << " left behind";
          EXPECT_TRUE(c.old_output)
              << "kill " << k << ": " << name << " left where there was no output";
          EXPECT_EQ(name.rfind("." + kOutput + ".f05toxyz-", 0), 0u)
              << "kill " << k << ": " << name;
          EXPECT_TRUE(f05test::read_file(dir.file(name)) == converted)
              << "kill " << k << ": " << name;
        }
      }
      // The next run removes what dead runs left.
      ASSERT_EQ(run_shell(dir, command).exit_status, 0);
      EXPECT_EQ(f05test::names_in(dir.path()), (std::vector<std::string>{"F05", kOutput}))
          << "a hidden copy of a dead run stays";
      std::printf(
          "[ kills    ] %s: %d %s (%s) over %lld ms: the old output %d times, the whole new one "
          "%d times, %zu hidden copies left, none after the next run\n",
          scene.name, c.kills, strsignal(c.signal_number),
          c.old_output ? "old output" : "no old output",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()),
          old_kept, new_whole, copies.size());
      // How often is a matter of the machine's load and of how long a run
      // lasts (the window is the system's link of the unnamed file, tens of
      // microseconds), measured with F05_KILLS=1000 on a quiet machine;
      // here only that the hidden name is not there for much of the run.
      EXPECT_LT(copies.size(), static_cast<std::size_t>(c.kills / 4))
          << "the window between the link and the rename is wider than it should be";
    }
  }
}

// The hidden name of a copy a run left: what the converter names it, for
// the process pid on the boot boot.
std::string hidden_copy(const std::string& output, const std::string& boot, long long pid) {
  std::uint32_t hash = 2166136261u;
  for (const char c : output) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tail[96];
  std::snprintf(tail, sizeof tail, ".f05toxyz-%08x-%s-%lld-1", static_cast<unsigned>(hash),
                boot.c_str(), pid);
  return "." + output + tail;
}

// A run into an output removes the copies that runs now dead left beside
// it (another boot's, a process that is gone), and nothing else: not a
// live process's, not another output's.
TEST(ReplacedOutput, CopiesDeadRunsLeftAreRemovedByTheNextRun) {
  const std::string boot_id = f05test::read_file("/proc/sys/kernel/random/boot_id");
  if (boot_id.size() < 8) GTEST_SKIP() << "no boot identity here";
  const std::string boot = boot_id.substr(0, 8);
  const std::string other_boot = boot == "00000001" ? "00000002" : "00000001";
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(gone, &status, 0), gone);
  const long long me = ::getpid();
  TempDir dir;
  f05test::write_file(dir.file("F05"), f05test::example_input());
  f05test::write_file(dir.file(kOutput), "old\r\n");
  const std::string removed[] = {hidden_copy(kOutput, other_boot, me),
                                 hidden_copy(kOutput, boot, gone)};
  const std::string kept[] = {hidden_copy(kOutput, boot, me), hidden_copy("other.xyz", boot, gone)};
  for (const std::string& name : removed) f05test::write_file(dir.file(name), "a dead run's copy");
  for (const std::string& name : kept) f05test::write_file(dir.file(name), "a live run's copy");
  ASSERT_EQ(run_shell(dir, "exec \"$F05TOXYZ\"").exit_status, 0);
  std::vector<std::string> expected = {"F05", kOutput, kept[0], kept[1]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f05test::names_in(dir.path()), expected);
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

// 30 runs on three inputs into one output at once, repeated 10 times; and
// 50 at once, 20 times, into an output with a second name, which is
// written in place (the runs take turns): the output is always one of the
// three whole conversions, and nothing else is left.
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
  struct RaceCase {
    const char* name;
    int runs;
    int rounds;
    bool second_name;
  };
  for (const RaceCase& c :
       {RaceCase{"Replaced", 30, 10, false}, RaceCase{"InPlaceWithTwoNames", 50, 20, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names = {"in0", "in1", "in2", "out"};
    if (c.second_name) {
      f05test::write_file(dir.file("out"), "old\r\n");
      ASSERT_EQ(::link(dir.file("out").c_str(), dir.file("second").c_str()), 0);
      names.push_back("second");
    }
    const std::string script = "i=0; while [ $i -lt " + std::to_string(c.runs) +
                               " ]; do \"$F05TOXYZ\" in$((i % 3)) out & i=$((i+1)); done; "
                               "s=0; for p in $(jobs -p); do wait $p || s=1; done; exit $s";
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const f05test::ChildResult result = run_shell(dir, script);
      ASSERT_TRUE(result.exited());
      EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
      const std::string out = f05test::read_file(dir.file("out"));
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), out) != expected.end())
          << "a mixed output of " << out.size() << " bytes";
      EXPECT_EQ(f05test::names_in(dir.path()), names);
      if (c.second_name) {
        EXPECT_EQ(f05test::read_file(dir.file("second")), out) << "no longer one file";
      }
    }
    std::filesystem::remove(dir.file("out"));
    std::filesystem::remove(dir.file("second"));
  }
}

}  // namespace
