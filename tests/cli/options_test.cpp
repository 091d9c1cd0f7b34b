// The command line: --help, -h and --version answer on standard output,
// exit 0 and leave every file alone; usage errors open no file; names given
// as arguments (and "-") stand in for F05 and F05quelt.xyz.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/command_line.h"
#include "test_support.h"

namespace f05test::cli {
namespace {

namespace fs = std::filesystem;

// Every name in a directory with its bytes and modification time.
struct Snapshot {
  std::map<std::string, std::string> bytes;
  std::map<std::string, std::int64_t> mtime_ns;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::string& dir) {
  Snapshot result;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    result.bytes[name] = read_file(entry.path());
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    result.mtime_ns[name] =
        std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  }
  return result;
}

const std::string kOldOutput = "old contents of F05quelt.xyz\r\nsecond line\r\n";

// A directory holding the example F05 and an old F05quelt.xyz, for runs
// that must leave every file there as it was.
struct UntouchedDirectory {
  UntouchedDirectory() {
    write_file(dir / "F05", example_input());
    write_file(dir / "F05quelt.xyz", kOldOutput);
    before = snapshot(dir.path());
  }
  ChildResult run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {kConverter};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, shell_options(dir.path()));
  }
  bool untouched() const { return snapshot(dir.path()) == before; }

  TempDir dir;
  Snapshot before;
};

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  bool version;  // else the usage text
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class AnsweringOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(AnsweringOption, PrintsAndLeavesFilesUntouched) {
  const OptionCase& c = GetParam();
  const UntouchedDirectory dir;
  const ChildResult outcome = dir.run(c.arguments);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
  if (c.version) {
    ASSERT_FALSE(project_version().empty());
    EXPECT_EQ(outcome.output, "f05toxyz " + project_version() + "\n");
  } else {
    EXPECT_EQ(outcome.output.rfind("Usage: f05toxyz", 0), 0u) << outcome.output;
    EXPECT_NE(outcome.output.find("F05quelt.xyz"), std::string::npos);
    EXPECT_NE(outcome.output.find("Exit status"), std::string::npos);
  }
  EXPECT_TRUE(dir.untouched()) << "a file changed, appeared or vanished";
}

INSTANTIATE_TEST_SUITE_P(
    Options, AnsweringOption,
    ::testing::Values(OptionCase{"Help", {"--help"}, false}, OptionCase{"ShortHelp", {"-h"}, false},
                      OptionCase{"Version", {"--version"}, true},
                      OptionCase{"HelpAfterStrayArgument", {"stray", "--help"}, false},
                      OptionCase{"VersionBeforeHelp", {"--version", "--help"}, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(AnsweringOption, CreatesNoOutputFile) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  for (const char* option : {"--help", "--version"}) {
    const ChildResult outcome = run_command({kConverter, option}, shell_options(dir.path()));
    EXPECT_EQ(outcome.exit_status, 0) << option;
  }
  EXPECT_FALSE(fs::exists(dir / "F05quelt.xyz"));
}

TEST(AnsweringOption, FullStandardOutputGivesStatus2) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    ChildOptions options = shell_options(dir.path());
    options.output = Output::dev_full;
    const ChildResult outcome = run_command({kConverter, option}, options);
    EXPECT_EQ(outcome.exit_status, 2) << option;
  }
}

TEST(AnsweringOption, ClosedPipeGivesStatus2NotASignal) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // the reader has gone before the first byte
  ChildOptions options = shell_options(dir.path());
  options.output = Output::descriptor;
  options.output_fd = ends[1];
  const ChildResult outcome = run_command({kConverter, "--version"}, options);
  ::close(ends[1]);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_status, 2);
}

// A usage error opens no file: message and usage line on standard error,
// status 2, an existing output untouched and no new file made.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, TouchesNoFileAndExits2) {
  const UsageCase& c = GetParam();
  const UntouchedDirectory dir;
  const ChildResult outcome = dir.run(c.arguments);

  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, std::string(c.message) + "\n" + std::string(conversion::kUsageLine));
  EXPECT_TRUE(dir.untouched()) << "a file changed, appeared or vanished";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--bogus"}, "f05toxyz: unknown option --bogus"},
        UsageCase{"UnknownShortOption", {"-v"}, "f05toxyz: unknown option -v"},
        UsageCase{"ClusteredShortOptions", {"-hx"}, "f05toxyz: unknown option -hx"},
        UsageCase{"UnknownOptionAfterOperands",
                  {"F05", "out.xyz", "--xyzz"},
                  "f05toxyz: unknown option --xyzz"},
        UsageCase{"ThreeOperands",
                  {"F05", "a.xyz", "b.xyz"},
                  "f05toxyz: more than two file names, the third is b.xyz"},
        // The fixed columns have no frames; the two choices of blocks
        // exclude each other, in either order.
        UsageCase{"AllWithoutXyz",
                  {"--all", "F05"},
                  "f05toxyz: the fixed columns have no frames, give --xyz with --all"},
        UsageCase{"AllAndLast",
                  {"--xyz", "--last", "--all"},
                  "f05toxyz: --all and --last exclude each other, the second is --all"},
        UsageCase{"FrameBesideLast",
                  {"--last", "--frame", "2"},
                  "f05toxyz: --frame excludes --all and --last, the second is --frame"},
        UsageCase{"FrameZero",
                  {"--frame=0"},
                  "f05toxyz: not a frame number (1 the first, -1 the last, never 0): 0"},
        UsageCase{"FrameWithoutNumber",
                  {"--frame"},
                  "f05toxyz: a frame number (1 the first, -1 the last) must follow --frame"},
        UsageCase{"ThreeOperandsAfterDoubleDash",
                  {"--", "F05", "-", "--help"},
                  "f05toxyz: more than two file names, the third is --help"},
        // Control bytes are echoed escaped, as in a diagnostic's file name,
        // so the message stays one line and sends the terminal nothing;
        // a UTF-8 letter stands as it is.
        UsageCase{"ControlBytesInOptionEscaped",
                  {"--bo\ngus\x1b[31m"},
                  "f05toxyz: unknown option --bo\\ngus\\x1b[31m"},
        UsageCase{"ControlBytesInThirdNameEscaped",
                  {"F05", "a.xyz", "\tb\r\x7f\xc3\xa4.xyz"},
                  "f05toxyz: more than two file names, the third is \\tb\\r\\x7f\xc3\xa4.xyz"},
        // -o takes any number of inputs, but only after it; the fixed
        // columns take one.
        UsageCase{"ThirdNameBeforeOutput",
                  {"--xyz", "a", "b", "c", "-o", "out.xyz"},
                  "f05toxyz: more than two file names, the third is c"},
        UsageCase{"FixedColumnsOfTwoInputs",
                  {"-o", "out.xyz", "F05", "F05"},
                  "f05toxyz: the fixed columns take one input, give --xyz for several; the second "
                  "is F05"},
        UsageCase{"OutputWithoutName", {"--xyz", "F05", "-o"}, "f05toxyz: a value must follow -o"},
        UsageCase{"OutputTwice",
                  {"--xyz", "-o", "a.xyz", "--output=b.xyz", "F05"},
                  "f05toxyz: one output only, -o again at --output=b.xyz"},
        UsageCase{"ReportOfUnknownForm",
                  {"--report", "xml", "F05"},
                  "f05toxyz: --report takes json or json:FILE, not xml"},
        UsageCase{
            "ReportWithoutForm", {"F05", "--report"}, "f05toxyz: a value must follow --report"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Names given as arguments: the default names give today's bytes; other
// names, "-" and "--" give the same conversion elsewhere.
struct NamingCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* written;  // the file that holds the conversion; nullptr: standard output
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class NamedFiles : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NamedFiles, GiveTheTraditionalBytes) {
  const NamingCase& c = GetParam();
  TempDir dir;
  write_file(dir / "F05", example_input());
  write_file(dir / "-input", example_input());
  write_file(dir / "water.f05", example_input());
  if (c.written != nullptr) write_file(dir / c.written, kOldOutput);

  std::vector<std::string> argv = {kConverter};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  // A stray variable would redirect the default run, never a name given.
  const ChildResult outcome = run_command(
      argv, shell_options(dir.path(), {{"F05", "absent"}, {"F05quelt.xyz", "elsewhere"}}));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.output << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  if (c.written == nullptr) {
    EXPECT_EQ(outcome.output, example_output());
  } else {
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(read_file(dir / c.written), example_output());
  }
  if (c.written == nullptr || std::string(c.written) != "elsewhere") {
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NamedFiles,
    ::testing::Values(NamingCase{"DefaultNames", {"F05", "F05quelt.xyz"}, "F05quelt.xyz"},
                      // The output not given: its variable still redirects it.
                      NamingCase{"InputNamedOnly", {"water.f05"}, "elsewhere"},
                      NamingCase{"BothNamed", {"water.f05", "water.xyz"}, "water.xyz"},
                      NamingCase{"OptionsEnded", {"--", "-input", "out"}, "out"},
                      NamingCase{"StandardOutput", {"F05", "-"}, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NamedFiles, NoArgumentsIsTheTraditionalRun) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  write_file(dir / "F05quelt.xyz", kOldOutput);
  const ChildResult outcome = run_command({kConverter}, shell_options(dir.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(dir / "F05quelt.xyz"), example_output());
}

// A missing input named as an argument is the same IO-21 as a missing F05.
TEST(NamedFiles, MissingInputIsIO21AndNoOutputIsMade) {
  TempDir dir;
  const ChildResult outcome =
      run_command({kConverter, "absent.f05", "out.xyz"}, shell_options(dir.path()));
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_EQ(outcome.output.rfind("*ERR* IO-21 ", 0), 0u) << outcome.output;
  EXPECT_NE(outcome.output.find("absent.f05"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.xyz"));
}

}  // namespace
}  // namespace f05test::cli
