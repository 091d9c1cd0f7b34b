// --help, -h and --version: they answer on standard output, exit 0 and
// leave every file alone; any other argument changes nothing in a run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using f05test::ChildOptions;
using f05test::ChildResult;
using f05test::example_input;
using f05test::example_output;
using f05test::read_file;
using f05test::run_command;
using f05test::shell_options;
using f05test::TempDir;
using f05test::write_file;

const std::string kBinary = F05TOXYZ_BINARY;
const fs::path kSourceDir = F05_SOURCE_DIR;
using f05test::Output;
using f05test::project_version;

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
    result.mtime_ns[name] = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  }
  return result;
}

const std::string kOldOutput = "old contents of F05quelt.xyz\r\nsecond line\r\n";

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  bool version;  // else the usage text
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class AnsweringOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(AnsweringOption, PrintsAndLeavesFilesUntouched) {
  const OptionCase& c = GetParam();
  TempDir dir;
  write_file(dir / "F05", example_input());
  write_file(dir / "F05quelt.xyz", kOldOutput);
  const Snapshot before = snapshot(dir.path());

  std::vector<std::string> argv = {kBinary};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const ChildResult outcome = run_command(argv, shell_options(dir.path()));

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
  EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, appeared or vanished";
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
    const ChildResult outcome = run_command({kBinary, option}, shell_options(dir.path()));
    EXPECT_EQ(outcome.exit_status, 0) << option;
  }
  EXPECT_FALSE(fs::exists(dir / "F05quelt.xyz"));
}

TEST(AnsweringOption, FullStandardOutputGivesStatus2) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    ChildOptions options = shell_options(dir.path());
    options.output = Output::dev_full;
    const ChildResult outcome = run_command({kBinary, option}, options);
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
  const ChildResult outcome = run_command({kBinary, "--version"}, options);
  ::close(ends[1]);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exit_status, 2);
}

// Callers that always passed something keep getting the same conversion.
TEST(OtherArguments, AreIgnored) {
  TempDir plain;
  TempDir with_arguments;
  for (const TempDir* dir : {&plain, &with_arguments}) {
    write_file(*dir / "F05", example_input());
    write_file(*dir / "F05quelt.xyz", kOldOutput);
  }
  const ChildResult expected = run_command({kBinary}, shell_options(plain.path()));
  const ChildResult outcome = run_command({kBinary, "input.f05", "-v", "--", "--helpful", "-hx"},
                                          shell_options(with_arguments.path()));

  EXPECT_EQ(outcome.exit_status, expected.exit_status);
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(read_file(with_arguments / "F05quelt.xyz"), read_file(plain / "F05quelt.xyz"));
  EXPECT_EQ(read_file(with_arguments / "F05quelt.xyz"), example_output());
}

}  // namespace
}  // namespace cli_test
