// What a user gets from `cmake --install` and from the Debian package: a
// converter that works on the example, and a manual page that renders
// cleanly and says what every message and code means.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include "cli_support.h"

namespace cli_test {
namespace {

// Installs the build tree the tested binary belongs to into a fresh prefix.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = build_directory();
    ASSERT_FALSE(build_.empty()) << "no CMakeCache.txt above " << kBinary;
    cmake_ = cache_value(build_, "CMAKE_COMMAND");
    ASSERT_FALSE(cmake_.empty());
    const Outcome install = run_program(
        {{cmake_, "--install", build_.string(), "--prefix", prefix_.path().string()}, ".", {}, {}, -1});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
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
  const Outcome outcome = run_program({{binary().string()}, work.path(), {}, {}, -1});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

TEST_F(Installed, BinaryAnswersVersion) {
  const Outcome outcome = run_program({{binary().string(), "--version"}, ".", {}, {}, -1});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "f05toxyz " + project_version() + "\n");
}

TEST_F(Installed, DocumentationAndBatchScriptsComeAlong) {
  const fs::path doc = prefix_ / "share" / "doc" / "f05toxyz";
  for (const fs::path& name : {fs::path("README.md"), fs::path("examples/F05"),
                               fs::path("examples/F05quelt.xyz"), fs::path("examples/batch/convert-all.sh"),
                               fs::path("examples/batch/slurm-array.sh")}) {
    EXPECT_TRUE(fs::exists(doc / name)) << name;
  }
  const auto perms = fs::status(doc / "examples/batch/convert-all.sh").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInGroff) {
  ASSERT_TRUE(fs::exists(manual_page()));
  const Outcome outcome =
      run_program({{"/usr/bin/groff", "-man", "-ww", "-z", manual_page().string()}, ".", {}, {}, -1});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInMan) {
  ASSERT_TRUE(fs::exists(manual_page()));
  const Outcome outcome = run_program({{"/usr/bin/man", "--warnings", "-l", manual_page().string()},
                                       ".",
                                       {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C"}},
                                       {},
                                       -1});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                              "DIAGNOSTICS", "EXAMPLES"}) {
    EXPECT_NE(outcome.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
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
  const Outcome shown = run_program({{"/usr/bin/man", "-l", manual_page().string()},
                                     ".",
                                     {{"MANPAGER", "cat"}, {"MANWIDTH", "200"}, {"LC_ALL", "C"}},
                                     {},
                                     -1});
  for (const char* text : kMessagesAndCodes) {
    EXPECT_NE(shown.out.find(text), std::string::npos) << text;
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
  const Outcome pack = run_program(
      {{cpack.string(), "-G", "DEB", "--config", (build / "CPackConfig.cmake").string(), "-B", out.path().string()},
       build,
       {},
       {},
       -1});
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << pack.out;

  TempDir root;
  const Outcome unpack = run_program({{"/usr/bin/dpkg-deb", "-x", deb.string(), root.path().string()}, ".", {}, {}, -1});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  EXPECT_TRUE(fs::exists(root / "usr/share/man/man1/f05toxyz.1"));

  TempDir work;
  write_file(work / "F05", example_input());
  const Outcome run = run_program({{(root / "usr/bin/f05toxyz").string()}, work.path(), {}, {}, -1});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

}  // namespace
}  // namespace cli_test
