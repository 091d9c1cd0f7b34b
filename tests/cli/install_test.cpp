// What a user gets from `cmake --install` and from the Debian package: a
// converter that works on the example, and a manual page that renders
// cleanly and says what every message and code means.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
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
using f05test::build_directory;
using f05test::cache_value;
using f05test::project_version;

// Installs the build tree the tested binary belongs to into a fresh prefix.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = build_directory();
    ASSERT_FALSE(build_.empty()) << "no CMakeCache.txt above " << kBinary;
    cmake_ = cache_value(build_, "CMAKE_COMMAND");
    ASSERT_FALSE(cmake_.empty());
    const ChildResult install =
        run_command({cmake_, "--install", build_.string(), "--prefix", prefix_.path()}, shell_options());
    ASSERT_EQ(install.exit_status, 0) << install.output << install.errors;
  }

  fs::path binary() const { return prefix_ / "bin" / "f05toxyz"; }
  fs::path manual_page() const { return prefix_ / "share" / "man" / "man1" / "f05toxyz.1"; }

  fs::path build_;
  std::string cmake_;
  TempDir prefix_;
};

TEST_F(Installed, BinaryConvertsTheExample) {
  ASSERT_TRUE(fs::exists(binary()));
  TempDir work;
  write_file(work / "F05", example_input());
  const ChildResult outcome = run_command({binary().string()}, shell_options(work.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

TEST_F(Installed, BinaryAnswersVersion) {
  const ChildResult outcome = run_command({binary().string(), "--version"}, shell_options());
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "f05toxyz " + project_version() + "\n");
}

TEST_F(Installed, DocumentationAndBatchScriptsComeAlong) {
  const fs::path doc = prefix_ / "share" / "doc" / "f05toxyz";
  for (const fs::path& name : {fs::path("README.md"), fs::path("examples/F05"),
                               fs::path("examples/F05quelt.xyz"), fs::path("examples/F05.svg"),
                               fs::path("examples/batch/convert-all.sh"),
                               fs::path("examples/batch/slurm-array.sh")}) {
    EXPECT_TRUE(fs::exists(doc / name)) << name;
  }
  const auto perms = fs::status(doc / "examples/batch/convert-all.sh").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInGroff) {
  ASSERT_TRUE(fs::exists(manual_page()));
  const ChildResult outcome =
      run_command({"/usr/bin/groff", "-man", "-ww", "-z", manual_page().string()}, shell_options());
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInMan) {
  ASSERT_TRUE(fs::exists(manual_page()));
  const ChildResult outcome =
      run_command({"/usr/bin/man", "--warnings", "-l", manual_page().string()},
                  shell_options({}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C"}}));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                              "DIAGNOSTICS", "EXAMPLES"}) {
    EXPECT_NE(outcome.output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

TEST_F(Installed, ManualPageCarriesTheProjectVersion) {
  const std::string page = read_file(manual_page());
  const std::string title = page.substr(0, page.find('\n'));
  EXPECT_NE(title.find("\"f05toxyz " + project_version() + "\""), std::string::npos) << title;
}

// Every message and code a run can print, as a user would search for it.
constexpr const char* kMessagesAndCodes[] = {
    "*** Data Not Found ***", "*** Read Error ***", "*** Too Many Atoms ***",
    "IO-07", "IO-09", "IO-16", "IO-21", "IO-27", "IO-28", "IO-30", "IO-37", "IO-38", "MO-02", "FM-19",
};

TEST_F(Installed, ManualPageExplainsEveryMessageAndCode) {
  // groff writes the hyphen of IO\-07 as an escape; compare the text shown.
  const ChildResult shown =
      run_command({"/usr/bin/man", "-l", manual_page().string()},
                  shell_options({}, {{"MANPAGER", "cat"}, {"MANWIDTH", "200"}, {"LC_ALL", "C"}}));
  for (const char* text : kMessagesAndCodes) {
    EXPECT_NE(shown.output.find(text), std::string::npos) << text;
  }
}

TEST(Readme, ExplainsEveryMessageAndCode) {
  const std::string readme = read_file(kSourceDir / "README.md");
  for (const char* text : kMessagesAndCodes) {
    EXPECT_NE(readme.find(text), std::string::npos) << text;
  }
}

// The Debian package, when the build tree is set up to make one.
TEST(Package, InstallsAWorkingConverter) {
  const fs::path build = build_directory();
  ASSERT_FALSE(build.empty());
  if (!fs::exists(build / "CPackConfig.cmake")) GTEST_SKIP() << "this build tree makes no package";
  const fs::path cmake = cache_value(build, "CMAKE_COMMAND");
  const fs::path cpack = cmake.parent_path() / "cpack";
  TempDir out;
  ChildOptions packing = shell_options(build);
  packing.timeout_seconds = 300;
  const ChildResult pack = run_command(
      {cpack.string(), "-G", "DEB", "--config", (build / "CPackConfig.cmake").string(), "-B", out.path()},
      packing);
  ASSERT_EQ(pack.exit_status, 0) << pack.output << pack.errors;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << pack.output;

  TempDir root;
  const ChildResult unpack =
      run_command({"/usr/bin/dpkg-deb", "-x", deb.string(), root.path()}, shell_options());
  ASSERT_EQ(unpack.exit_status, 0) << unpack.errors;
  EXPECT_TRUE(fs::exists(root / "usr/share/man/man1/f05toxyz.1"));

  TempDir work;
  write_file(work / "F05", example_input());
  const ChildResult run = run_command({(root / "usr/bin/f05toxyz").string()}, shell_options(work.path()));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

}  // namespace
}  // namespace cli_test
