// The built converter started by a shell, with whatever the shell hands
// it: closed standard streams, a file-size limit with SIGXFSZ at its
// default, a FIFO or a running program as F05, one file under both names,
// names holding control bytes. Nothing may be lost or torn in any of them.
// POSIX only: a shell, posix_spawn, file-size limits and FIFOs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "conversion/command_line.h"
#include "f05_builder.h"
#include "test_support.h"

extern char** environ;

namespace {

using f05test::ChildOptions;
using f05test::ChildResult;
using f05test::example_input;
using f05test::F05Builder;
using f05test::kDataNotFound;
using f05test::kReadError;
using f05test::kZeroD;
using f05test::TempDir;

const std::string kOutput = "F05quelt.xyz";

std::string words(int error) { return std::strerror(error); }

std::string diagnostic(const std::string& code_and_words) {
  return "*ERR* " + code_and_words + "\r\n";
}

std::string same_as(const std::string& output, const std::string& input) {
  return diagnostic("IO-09 file operation failed: opening " + output + ": the same file as " +
                    input);
}

// The example's first twelve records, a record that is no signature and a
// thousand more: reports on the console, and more than a block of F05.
std::string input_with_reports() {
  std::string text;
  const std::string example = example_input();
  std::size_t at = 0;
  for (int line = 0; line < 12; ++line) at = example.find('\n', at) + 1;
  text = example.substr(0, at);
  text += F05Builder("\n").atom(kZeroD, kZeroD, kZeroD, "X3").str();
  for (int i = 0; i < 1000; ++i) text += "keep\n";
  return text;
}

// No signature record and a blank last record: the run goes on from that
// record and writes a count line of 0.
const std::string kCountOfZeroInput = "a\nb\nc\nd\n       8\n\n";
// No signature record, the last one not blank: nothing is written.
const std::string kNoSignatureInput = "a\nb\nc\nd\n       8\nx\n";
// What standard error adds when either finds no coordinate block.
const std::string kNoBlockHint =
    "f05toxyz: F05: no coordinate block in its 6 records; none has a D in columns 17, 37 and 57 "
    "and a 1 in "
    "column 65\n";

// A program of the machine that waits for a byte on standard input and
// exits, written before the example from its second record on: the
// program's bytes are the first (header) record of a valid F05. None of
// them is LF, CR or SUB. nullopt on a machine it was not written for.
std::optional<std::string> program_and_example() {
#if defined(__linux__) && defined(__x86_64__)
  constexpr unsigned char kCode[] = {
      0x31, 0xc0,                    // xor eax, eax     read(
      0x31, 0xff,                    // xor edi, edi       0,
      0x48, 0x89, 0xe6,              // mov rsi, rsp       the stack,
      0xba, 0x01, 0x00, 0x00, 0x00,  // mov edx, 1         1)
      0x0f, 0x05,                    // syscall
      0xb8, 0x3c, 0x00, 0x00, 0x00,  // mov eax, 60      exit(
      0x31, 0xff,                    // xor edi, edi       0)
      0x0f, 0x05,                    // syscall
  };
  constexpr std::uint64_t kBase = 0x400000;
  constexpr std::uint64_t kHeaders = 64 + 56;  // the file header, one program header
  constexpr std::uint64_t kSize = kHeaders + sizeof kCode;
  std::string bytes;
  auto put = [&bytes](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  bytes += std::string(
               "\x7f"
               "ELF\x02\x01\x01",
               7) +
           std::string(9, '\0');
  put(2, 2);                 // an executable
  put(0x3e, 2);              // for x86-64
  put(1, 4);                 // version
  put(kBase + kHeaders, 8);  // entry: the code after the headers
  put(64, 8);                // program headers at 64
  put(0, 8);                 // no section headers
  put(0, 4);                 // flags
  put(64, 2);                // the file header's size
  put(56, 2);                // one program header's size
  put(1, 2);                 // one of them
  put(0, 2);                 // no section headers: their size,
  put(0, 2);                 // their count
  put(0, 2);                 // and the index of their names
  put(1, 4);                 // a loadable segment
  put(5, 4);                 // read and execute
  put(0, 8);                 // from the start of the file
  put(kBase, 8);             // to this address
  put(kBase, 8);
  put(kSize, 8);   // the headers and the code, in the file
  put(kSize, 8);   // and in memory
  put(0x1000, 8);  // page aligned
  bytes.append(reinterpret_cast<const char*>(kCode), sizeof kCode);
  const std::string example = example_input();
  return bytes + example.substr(example.find('\n'));
#else
  return std::nullopt;
#endif
}

// The program above, running until stop(); F05 is its executable file.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    input_ = ends[1];
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() { (void)stop(); }

  bool running() const { return pid_ > 0; }
  // Lets it exit; its exit status, -1 when it did not exit normally.
  int stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// Words that run a program with the descriptor fd made non-blocking, as
// another program sharing the pipe may leave it; the pipe of standard
// output made small, so that a late reader makes writes wait.
std::string non_blocking(int fd) {
  return "python3 -c 'import fcntl, os, sys\n"
         "if " +
         std::to_string(fd) +
         " == 1: fcntl.fcntl(1, 1031, 4096)\n"  // F_SETPIPE_SZ
         "os.set_blocking(" +
         std::to_string(fd) +
         ", False)\n"
         "os.execv(sys.argv[1], sys.argv[1:])'";
}

// How the shell runs the converter: "$F05TOXYZ" names it. beside: what
// else runs, told when the converter hangs.
ChildResult run_shell(const TempDir& dir, const std::string& script,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      std::function<std::string()> beside = {}) {
  ChildOptions options;
  options.beside = std::move(beside);
  options.directory = dir.path();
  options.unset = {"F05", "f05", "F05quelt.xyz", "f05quelt.xyz", "F05QUELT.XYZ"};
  options.environment = environment;
  options.environment.emplace_back("F05TOXYZ", F05TOXYZ_BINARY);
  options.timeout_seconds = 30;  // a guard against a hang, not a measure of speed
  options.capture_errors = true;
  return f05test::run_command({"/bin/sh", "-c", script}, options);
}

// What the converter makes of the input when nothing is unusual.
std::string converted(const std::string& input) {
  TempDir dir;
  f05test::write_file(dir.file("F05"), input);
  const ChildResult result = run_shell(dir, "exec \"$F05TOXYZ\"", {});
  EXPECT_TRUE(result.exited());
  return f05test::read_file(dir.file(kOutput));
}

enum class Input : std::uint8_t { regular, fifo, running_program };

// What F05quelt.xyz holds afterwards.
enum class Kept : std::uint8_t {
  old_output,     // the old output, or an empty new one
  nothing,        // no output file was made
  same_as_input,  // the output name leads to F05 itself, unchanged
  converted,      // the whole conversion of the input
};

struct StartCase {
  const char* name;
  std::string shell;  // the converter as a shell runs it
  std::string input;
  Input kind = Input::regular;
  std::optional<std::string> old_output;
  std::vector<std::pair<std::string, std::string>> environment;
  int exit_status = 0;
  std::string console;
  Kept kept = Kept::converted;
  std::string errors = {};  // what standard error must hold
};

// The example with a first header record longer than a stream keeps in
// memory (1 MiB: a record is cut, its bytes are still read again).
std::string long_header_input() { return std::string(1 << 20, 'h') + "\n" + example_input(); }

// A row shows as its name in test lists and logs.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

std::vector<StartCase> start_cases() {
  const std::string large = f05test::large_input(999, 0);
  const std::string old = "OLD\r\n";
  const std::string too_large =
      diagnostic("IO-09 file operation failed: writing F05quelt.xyz: " + words(EFBIG));
  const std::string same_file =
      diagnostic("IO-09 file operation failed: opening F05quelt.xyz: the same file as F05");
  std::vector<StartCase> cases = {
      // Closed standard streams: the files of the run never take their place.
      {"StandardOutputClosedWithReports",
       "exec \"$F05TOXYZ\" >&-",
       input_with_reports(),
       Input::regular,
       old,
       {},
       1,
       "",
       Kept::old_output},
      {"StandardInputAndOutputClosedWithReports",
       "exec \"$F05TOXYZ\" <&- >&-",
       input_with_reports(),
       Input::regular,
       old,
       {},
       1,
       "",
       Kept::old_output},
      {"AllThreeClosedConverts",
       "exec \"$F05TOXYZ\" <&- >&- 2>&-",
       example_input(),
       Input::regular,
       old,
       {},
       0,
       "",
       Kept::converted},
      {"StandardOutputClosedCountOfZero",
       "exec \"$F05TOXYZ\" >&-",
       kCountOfZeroInput,
       Input::regular,
       std::nullopt,
       {},
       1,
       "",
       Kept::converted,
       kNoBlockHint},
      // A file-size limit (ulimit -f counts blocks of 512 bytes): a write
      // failure like any other; the old output is kept whole.
      {"SizeLimitOneBlock",
       "ulimit -f 1 && exec \"$F05TOXYZ\"",
       large,
       Input::regular,
       old,
       {},
       2,
       too_large,
       Kept::old_output},
      {"SizeLimitEightBlocks",
       "ulimit -f 8 && exec \"$F05TOXYZ\"",
       large,
       Input::regular,
       old,
       {},
       2,
       too_large,
       Kept::old_output},
      {"SizeLimitZero",
       "ulimit -f 0 && exec \"$F05TOXYZ\"",
       large,
       Input::regular,
       old,
       {},
       2,
       too_large,
       Kept::old_output},
      // A FIFO: the end of the data comes when its writer closes. It is
      // copied whole first, so a search that met its end goes back to the
      // start of the copy and the run is that of a file with these bytes.
      {"FifoWithoutSignatureIsReadAgain",
       "exec \"$F05TOXYZ\"",
       kNoSignatureInput,
       Input::fifo,
       std::nullopt,
       {},
       1,
       kDataNotFound + kReadError + kDataNotFound,
       Kept::old_output,
       kNoBlockHint},
      {"FifoConverts",
       "exec \"$F05TOXYZ\"",
       example_input(),
       Input::fifo,
       std::nullopt,
       {},
       0,
       "",
       Kept::converted},
      // F05 may be a program that is running: it is only read.
      {"RunningProgramConverts",
       "exec \"$F05TOXYZ\"",
       program_and_example().value_or(""),
       Input::running_program,
       std::nullopt,
       {},
       0,
       "",
       Kept::converted},
      // One file under both names: refused before anything is written.
      {"OutputVariableNamesTheInput",
       "exec env F05quelt.xyz=F05 \"$F05TOXYZ\"",
       kCountOfZeroInput,
       Input::regular,
       std::nullopt,
       {},
       2,
       diagnostic("IO-09 file operation failed: opening F05: the same file as F05"),
       Kept::nothing},
      {"InputVariableNamesTheOutput",
       "cp F05 F05quelt.xyz && exec \"$F05TOXYZ\"",
       example_input(),
       Input::regular,
       std::nullopt,
       {{"F05", kOutput}},
       2,
       diagnostic("IO-09 file operation failed: opening F05quelt.xyz: the same file as "
                  "F05quelt.xyz"),
       Kept::same_as_input},
      {"OutputSymbolicLinkToTheInput",
       "ln -s F05 F05quelt.xyz && exec \"$F05TOXYZ\"",
       example_input(),
       Input::regular,
       std::nullopt,
       {},
       2,
       same_file,
       Kept::same_as_input},
      {"OutputHardLinkToTheInput",
       "ln F05 F05quelt.xyz && exec \"$F05TOXYZ\"",
       kCountOfZeroInput,
       Input::regular,
       std::nullopt,
       {},
       2,
       same_file,
       Kept::same_as_input},
      // One file on both sides, however the output leads to it: standard
      // input, standard output, a pipe the input was copied from, a FIFO.
      // Refused before a byte is written; a console that is the input goes
      // to standard error.
      {"StandardInputIsTheOutput",
       "exec \"$F05TOXYZ\" - F05 < F05",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       same_as("F05", "standard input"),
       Kept::old_output},
      {"StandardInputIsTheXyzOutput",
       "exec \"$F05TOXYZ\" --xyz - F05 < F05",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       same_as("F05", "standard input"),
       Kept::old_output},
      {"StandardOutputIsTheInput",
       "exec \"$F05TOXYZ\" F05 - 1<>F05",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output,
       same_as("standard output", "F05")},
      {"StandardOutputAppendsToTheInput",
       "exec \"$F05TOXYZ\" F05 - >>F05",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output,
       same_as("standard output", "F05")},
      {"DevStdoutIsTheInput",
       "exec \"$F05TOXYZ\" F05 /dev/stdout 1<>F05",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output,
       same_as("/dev/stdout", "F05")},
      {"ReportsWhenStandardOutputIsTheInput",
       "exec \"$F05TOXYZ\" F05 out 1<>F05",
       input_with_reports(),
       Input::regular,
       std::nullopt,
       {},
       1,
       "",
       Kept::nothing,
       kReadError + kDataNotFound},
      {"PipeIntoDevStdin",
       "cat F05 | \"$F05TOXYZ\" - /dev/stdin",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       same_as("/dev/stdin", "standard input"),
       Kept::old_output},
      {"PipeIntoProcSelfFd0",
       "cat F05 | \"$F05TOXYZ\" - /proc/self/fd/0",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       same_as("/proc/self/fd/0", "standard input"),
       Kept::old_output},
      {"FifoOnStandardInputIsTheOutput",
       "exec \"$F05TOXYZ\" - F05 < F05",
       example_input(),
       Input::fifo,
       old,
       {},
       2,
       same_as("F05", "standard input"),
       Kept::old_output},
      {"FifoOnBothSides",
       "exec \"$F05TOXYZ\" F05 F05",
       example_input(),
       Input::fifo,
       old,
       {},
       2,
       same_as("F05", "F05"),
       Kept::old_output},
      // Standard output closed: data for it is refused, not lost.
      {"ClosedStandardOutputAsTheTarget",
       "exec \"$F05TOXYZ\" F05 - >&-",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output,
       diagnostic(
           "IO-09 file operation failed: opening standard output: closed when the run started")},
      {"ClosedStandardOutputAndErrorAsTheTarget",
       "exec \"$F05TOXYZ\" F05 - >&- 2>&-",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output},
      {"VersionWithStandardOutputClosed",
       "exec \"$F05TOXYZ\" --version >&-",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output},
      {"HelpWithStandardOutputClosed",
       "exec \"$F05TOXYZ\" --help >&-",
       example_input(),
       Input::regular,
       old,
       {},
       2,
       "",
       Kept::old_output},
      // Control bytes of a name are escaped in a diagnostic; the file is
      // opened with the name as it stands.
      {"NameWithControlBytesInADiagnostic",
       "exec \"$F05TOXYZ\"",
       example_input(),
       Input::regular,
       std::nullopt,
       {{"F05", "in\nput\x1b[31m\t\x7f"}},
       2,
       diagnostic("IO-21 file not found: in\\nput\\x1b[31m\\t\\x7f"),
       Kept::nothing,
       "f05toxyz: the name comes from the variable F05 (in any letter case), which names "
       "in\\nput\\x1b[31m\\t\\x7f: no such file\n"},
      {"NameWithControlBytesIsOpened",
       "cp F05 \"$(printf 'in\\nput')\" && exec \"$F05TOXYZ\"",
       example_input(),
       Input::regular,
       std::nullopt,
       {{"F05", "in\nput"}},
       0,
       "",
       Kept::converted},
      // C1 controls too, alone or in UTF-8 (CSI, NEL); letters stand.
      {"NameWithC1BytesInADiagnostic",
       "exec \"$F05TOXYZ\"",
       example_input(),
       Input::regular,
       std::nullopt,
       {{"F05",
         "\xc3\xa5ngstr\xc3\xb6m\xe2\x82\xac\x9b"
         "31m\xc2\x85"
         "caf\xe9"}},
       2,
       diagnostic(
           "IO-21 file not found: \xc3\xa5ngstr\xc3\xb6m\xe2\x82\xac\\x9b31m\\xc2\\x85caf\\xe9"),
       Kept::nothing,
       "f05toxyz: the name comes from the variable F05 (in any letter case), which names "
       "\xc3\xa5ngstr\xc3\xb6m\xe2\x82\xac\\x9b31m\\xc2\\x85caf\\xe9: no such file\n"},
      {"UsageErrorEscapesC1Bytes",
       "exec \"$F05TOXYZ\" \"$(printf -- '--\\302\\233x\\233')\" 2>&1",
       example_input(),
       Input::regular,
       std::nullopt,
       {},
       2,
       "f05toxyz: unknown option --\\xc2\\x9bx\\x9b\n" + std::string(conversion::kUsageLine),
       Kept::nothing},
      // Standard input a directory is refused as a named one is.
      {"StandardInputADirectory",
       "exec \"$F05TOXYZ\" - <.",
       example_input(),
       Input::regular,
       std::nullopt,
       {},
       2,
       diagnostic("IO-09 file operation failed: reading standard input: Is a directory"),
       Kept::nothing},
      // TMPDIR naming no directory: a pipe whose first records memory
      // cannot hold says where their copy failed (the output, opened
      // by then, made and left empty).
      {"TemporaryDirectoryNamed",
       "cat F05 | \"$F05TOXYZ\" -",
       long_header_input(),
       Input::regular,
       std::nullopt,
       {{"TMPDIR", "/nonexistent/f05"}},
       2,
       diagnostic("IO-09 file operation failed: copying standard input to a temporary file in "
                  "/nonexistent/f05: " +
                  words(ENOENT)),
       Kept::old_output},
      // A pipe another program left non-blocking is waited on: the data
      // comes late, and the output's reader reads late from a small pipe.
      {"NonBlockingInputPipeIsWaitedOn",
       "(sleep 0.3; cat F05) | " + non_blocking(0) + " \"$F05TOXYZ\" -",
       large,
       Input::regular,
       std::nullopt,
       {},
       0,
       "",
       Kept::converted},
      {"NonBlockingOutputPipeIsWaitedOn",
       "{ " + non_blocking(1) +
           " \"$F05TOXYZ\" F05 -; echo $? >status; } | "
           "(sleep 0.3; cat >F05quelt.xyz); exit $(cat status)",
       large,
       Input::regular,
       std::nullopt,
       {},
       0,
       "",
       Kept::converted},
  };
  return cases;
}

class StartedByAShell : public testing::TestWithParam<StartCase> {};

TEST_P(StartedByAShell, NothingIsLostOrTorn) {
  const StartCase& c = GetParam();
  if (c.kind == Input::running_program && c.input.empty()) {
    GTEST_SKIP() << "no program written for this machine";
  }
  TempDir dir;
  const std::string input_path = dir.file("F05");
  if (c.kind == Input::fifo) {
    ASSERT_EQ(::mkfifo(input_path.c_str(), 0666), 0) << std::strerror(errno);
  } else {
    f05test::write_file(input_path, c.input);
  }
  if (c.old_output) f05test::write_file(dir.file(kOutput), *c.old_output);

  std::optional<f05test::FifoFeeder> feeder;
  if (c.kind == Input::fifo) feeder.emplace(input_path, c.input);
  std::optional<RunningProgram> program;
  if (c.kind == Input::running_program) {
    f05test::set_mode(input_path, 0755);
    program.emplace(input_path);
    ASSERT_TRUE(program->running());
  }
  const ChildResult result = run_shell(dir, c.shell, c.environment, [&feeder]() {
    return feeder ? feeder->state() : std::string("nothing");
  });
  if (feeder) feeder->finish();
  if (program) {
    EXPECT_EQ(program->stop(), 0) << "the program did not run to its end";
  }

  ASSERT_TRUE(result.exited()) << result.why_not_exited();
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.output, c.console);
  EXPECT_EQ(result.errors, c.errors);
  if (c.kind != Input::fifo) {
    EXPECT_EQ(f05test::read_file(input_path), c.input) << "F05 was changed";
  }
  const bool made = f05test::exists(dir.file(kOutput));
  const std::string output = f05test::read_file(dir.file(kOutput));
  switch (c.kept) {
    case Kept::old_output:
      // None when there was none: a run that writes nothing makes nothing.
      EXPECT_EQ(made, c.old_output.has_value());
      EXPECT_EQ(output, c.old_output.value_or(""));
      break;
    case Kept::nothing: EXPECT_FALSE(made) << output; break;
    case Kept::same_as_input: EXPECT_EQ(output, c.input); break;
    case Kept::converted: EXPECT_EQ(output, converted(c.input)); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StartedByAShell, testing::ValuesIn(start_cases()),
                         [](const testing::TestParamInfo<StartCase>& row) {
                           return std::string(row.param.name);
                         });

// The guard itself: a converter that waits for ever (F05 a FIFO no one
// opens, a feeder that never comes) is told about before it is ended: its
// state, where it waits, its descriptors, and what ran beside it.
TEST(AHungChild, IsDescribedBeforeItIsEnded) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("F05").c_str(), 0666), 0) << std::strerror(errno);
  ChildOptions options;
  options.directory = dir.path();
  options.unset = {"F05", "f05", "F05quelt.xyz", "f05quelt.xyz", "F05QUELT.XYZ"};
  options.timeout_seconds = 1;
  options.capture_errors = true;
  options.beside = [] { return std::string("no feeder, on purpose"); };
  const ChildResult result = f05test::run_command({F05TOXYZ_BINARY}, options);
  ASSERT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  const std::string& report = result.hang_report;
  EXPECT_NE(report.find("still ran after 1 s"), std::string::npos) << report;
  EXPECT_NE(report.find(": S, sleeping"), std::string::npos) << report;
  EXPECT_NE(report.find("wait channel: "), std::string::npos) << report;
  EXPECT_NE(report.find("system call (number, arguments): "), std::string::npos) << report;
  // Standard input from /dev/null, the console into the capturing pipe.
  EXPECT_NE(report.find("    0 -> /dev/null"), std::string::npos) << report;
  EXPECT_NE(report.find("    1 -> pipe:["), std::string::npos) << report;
  EXPECT_NE(report.find("beside it: no feeder, on purpose"), std::string::npos) << report;
  EXPECT_EQ(result.why_not_exited().rfind("the child hung\n" + report, 0), 0u);
}

}  // namespace
