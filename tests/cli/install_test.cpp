// What a user gets from `cmake --install` and from the Debian package: a
// converter that works on the example, and a manual page that renders
// cleanly and says what every message and code means.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace f05test::cli {
namespace {

namespace fs = std::filesystem;

// Every file under a folder, by its path relative to it.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

std::string gunzipped(const fs::path& path) {
  const ChildResult unzip = run_command({"/bin/gzip", "-d", "-c", path.string()}, shell_options());
  EXPECT_EQ(unzip.exit_status, 0) << path << unzip.errors;
  return unzip.output;
}

// The installed converter as a command: in a build for another processor,
// started under the emulator the tests run under (its words come
// separated by '|').
std::vector<std::string> installed_command(const fs::path& binary,
                                           const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> words;
  const std::string emulator = F05_TARGET_EMULATOR;
  for (std::size_t start = 0; start < emulator.size();) {
    std::size_t end = emulator.find('|', start);
    if (end == std::string::npos) end = emulator.size();
    words.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(binary.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// Installs the build tree the tested binary belongs to into a fresh prefix.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = build_directory();
    ASSERT_FALSE(build_.empty()) << "no CMakeCache.txt above " << kConverter;
    cmake_ = cache_value(build_, "CMAKE_COMMAND");
    ASSERT_FALSE(cmake_.empty());
    const ChildResult install = run_command(
        {cmake_, "--install", build_.string(), "--prefix", prefix_.path()}, shell_options());
    ASSERT_EQ(install.exit_status, 0) << install.output << install.errors;
    // The page is installed compressed; groff and the title check read it plain.
    ASSERT_TRUE(fs::exists(manual_page()));
    plain_page_ = gunzipped(manual_page());
    write_file(scratch_ / "f05toxyz.1", plain_page_);
  }

  fs::path binary() const { return prefix_ / "bin" / "f05toxyz"; }

  // The files an install of one component puts in a fresh prefix, by
  // their paths in it.
  std::set<std::string> component_files(const std::string& component) const {
    TempDir prefix;
    const ChildResult install = run_command(
        {cmake_, "--install", build_.string(), "--prefix", prefix.path(), "--component", component},
        shell_options());
    EXPECT_EQ(install.exit_status, 0) << component << install.output << install.errors;
    return files_under(prefix.path());
  }
  fs::path manual_page() const { return prefix_ / "share" / "man" / "man1" / "f05toxyz.1.gz"; }

  fs::path build_;
  std::string cmake_;
  TempDir prefix_;
  TempDir scratch_;
  std::string plain_page_;
};

TEST_F(Installed, BinaryConvertsTheExample) {
  ASSERT_TRUE(fs::exists(binary()));
  TempDir work;
  write_file(work / "F05", example_input());
  const ChildResult outcome = run_command(installed_command(binary()), shell_options(work.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

// The Python module's directory under a prefix, where Debian's Python
// looks for the system's packages.
fs::path python_packages(const fs::path& prefix) {
  return prefix / "lib" / "python3" / "dist-packages";
}

bool built_with_python(const fs::path& build) {
  return cache_value(build, "F05_BUILD_PYTHON") == "ON";
}

// The installed binaries: the converter, and the Python module's extension
// when it was built.
std::vector<fs::path> installed_binaries(const fs::path& prefix, const fs::path& build) {
  std::vector<fs::path> binaries = {prefix / "bin" / "f05toxyz"};
  if (built_with_python(build)) {
    for (const auto& entry : fs::directory_iterator(python_packages(prefix) / "f05toxyz")) {
      if (entry.path().extension() == ".so") binaries.push_back(entry.path());
    }
    EXPECT_EQ(binaries.size(), 2u) << "the module's extension is missing";
  }
  return binaries;
}

// Stripped of everything the program does not use, the compilers' names
// in .comment included.
TEST_F(Installed, BinariesCarryNoCommentSection) {
  for (const fs::path& installed : installed_binaries(prefix_.path(), build_)) {
    const ChildResult sections =
        run_command({"/usr/bin/readelf", "-S", "-W", installed.string()}, shell_options());
    ASSERT_EQ(sections.exit_status, 0) << sections.errors;
    EXPECT_NE(sections.output.find(" .text "), std::string::npos) << installed << sections.output;
    EXPECT_EQ(sections.output.find(" .comment "), std::string::npos)
        << installed << sections.output;
  }
}

// Debian's Python, told only where the prefix keeps its packages, imports
// the module installed there and reads the example with it.
constexpr const char* kReadTheExample =
    "import sys, f05toxyz\n"
    "frame = f05toxyz.read(sys.argv[1])\n"
    "print(f05toxyz.__file__.startswith(sys.argv[2]), len(frame), frame.symbols[6],\n"
    "      frame.positions[6][1])\n";

ChildResult python_reads_the_example(const fs::path& packages) {
  return run_command(
      {"/usr/bin/python3", "-c", kReadTheExample, (kSourceDir / "examples" / "F05").string(),
       packages.string()},
      shell_options({}, {{"PYTHONPATH", packages.string()}, {"PYTHONDONTWRITEBYTECODE", "1"}}));
}

TEST_F(Installed, PythonModuleReadsTheExample) {
  if (!built_with_python(build_)) GTEST_SKIP() << "built without the Python module";
  if (!std::string(F05_TARGET_EMULATOR).empty()) GTEST_SKIP() << "a module for another processor";
  const ChildResult read = python_reads_the_example(python_packages(prefix_.path()));
  EXPECT_EQ(read.exit_status, 0) << read.errors;
  EXPECT_EQ(read.output, "True 12 Cl 3.13\n");
}

TEST_F(Installed, BinaryAnswersVersion) {
  const ChildResult outcome =
      run_command(installed_command(binary(), {"--version"}), shell_options());
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "f05toxyz " + project_version() + "\n");
}

TEST_F(Installed, DocumentationAndBatchScriptsComeAlong) {
  const fs::path doc = prefix_ / "share" / "doc" / "f05toxyz";
  for (const fs::path& name :
       {fs::path("README.md"), fs::path("copyright"), fs::path("changelog.gz"),
        fs::path("doc/mends.md"), fs::path("doc/output-replacement.md"),
        fs::path("doc/dos-conventions.md"), fs::path("doc/other-platforms.md"),
        fs::path("doc/benchmarks.md"), fs::path("examples/F05"), fs::path("examples/F05.svg"),
        fs::path("examples/F05quelt.xyz"), fs::path("examples/batch/convert-all.sh"),
        fs::path("examples/batch/slurm-array.sh")}) {
    EXPECT_TRUE(fs::exists(doc / name)) << name;
  }
  const auto perms = fs::status(doc / "examples/batch/convert-all.sh").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  // The lintian override is for the Debian package, not a user's prefix.
  EXPECT_FALSE(fs::exists(prefix_ / "share" / "lintian")) << "a lintian override in the prefix";
}

// The program, the documentation and the batch scripts install apart, and
// together give the whole install: no file in two, none in no component.
TEST_F(Installed, ComponentsShareTheWholeInstall) {
  const std::set<std::string> runtime = component_files("runtime");
  const std::set<std::string> documentation = component_files("documentation");
  const std::set<std::string> batch = component_files("batch");
  EXPECT_EQ(runtime, (std::set<std::string>{"bin/f05toxyz"}));
  EXPECT_EQ(batch, (std::set<std::string>{"share/doc/f05toxyz/examples/batch/convert-all.sh",
                                          "share/doc/f05toxyz/examples/batch/slurm-array.sh"}));
  EXPECT_TRUE(documentation.contains("share/man/man1/f05toxyz.1.gz"));
  EXPECT_TRUE(documentation.contains("share/doc/f05toxyz/README.md"));
  // The Python module, when built, is a component of its own.
  const std::set<std::string> python =
      built_with_python(build_) ? component_files("python") : std::set<std::string>{};
  if (built_with_python(build_)) {
    EXPECT_EQ(python.size(), 2u);
    EXPECT_TRUE(python.contains("lib/python3/dist-packages/f05toxyz/__init__.py"));
  }
  std::set<std::string> together = runtime;
  for (const std::set<std::string>* part : {&documentation, &batch, &python}) {
    for (const std::string& file : *part) EXPECT_TRUE(together.insert(file).second) << file;
  }
  EXPECT_EQ(together, files_under(prefix_.path()));
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInGroff) {
  const ChildResult outcome = run_command(
      {"/usr/bin/groff", "-man", "-ww", "-z", scratch_ / "f05toxyz.1"}, shell_options());
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
}

TEST_F(Installed, ManualPageRendersWithoutWarningsInMan) {
  const ChildResult outcome =
      run_command({"/usr/bin/man", "--warnings", "-l", manual_page().string()},
                  shell_options({}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C"}}));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES",
                              "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES"}) {
    EXPECT_NE(outcome.output.find(std::string("\n") + section + "\n"), std::string::npos)
        << section;
  }
}

TEST_F(Installed, ManualPageCarriesTheProjectVersion) {
  const std::string& page = plain_page_;
  const std::string title = page.substr(0, page.find('\n'));
  EXPECT_NE(title.find("\"f05toxyz " + project_version() + "\""), std::string::npos) << title;
}

// Every message and code a run can print, as a user would search for it.
constexpr const char* kMessagesAndCodes[] = {
    "*** Data Not Found ***",
    "*** Read Error ***",
    "*** Too Many Atoms ***",
    "IO-07",
    "IO-09",
    "IO-16",
    "IO-21",
    "IO-27",
    "IO-28",
    "IO-30",
    "IO-37",
    "IO-38",
    "MO-02",
    "FM-19",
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

// The Debian package, made once from the build tree into a temporary
// directory and unpacked there.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_ = build_directory();
    ASSERT_FALSE(build_.empty());
    const fs::path cmake = cache_value(build_, "CMAKE_COMMAND");
    const fs::path cpack = cmake.parent_path() / "cpack";
    out_ = new TempDir;
    ChildOptions packing = shell_options(build_);
    packing.timeout_seconds = 300;
    const ChildResult pack =
        run_command({cpack.string(), "-G", "DEB", "--config",
                     (build_ / "CPackConfig.cmake").string(), "-B", out_->path()},
                    packing);
    ASSERT_EQ(pack.exit_status, 0) << pack.output << pack.errors;
    for (const auto& entry : fs::directory_iterator(out_->path())) {
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    }
    ASSERT_FALSE(deb_.empty()) << pack.output;
    const ChildResult unpack =
        run_command({"/usr/bin/dpkg-deb", "-x", deb_.string(), root()}, shell_options());
    ASSERT_EQ(unpack.exit_status, 0) << unpack.errors;
  }
  static void TearDownTestSuite() {
    delete out_;
    out_ = nullptr;
  }
  void SetUp() override {
    if (deb_.empty()) GTEST_SKIP() << "no package was made";
  }

  static fs::path root() { return *out_ / "root"; }

  static inline fs::path build_;
  static inline TempDir* out_ = nullptr;
  static inline fs::path deb_;
};

TEST_F(Package, InstallsAWorkingConverter) {
  TempDir work;
  write_file(work / "F05", example_input());
  const ChildResult run =
      run_command(installed_command(root() / "usr/bin/f05toxyz"), shell_options(work.path()));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(work / "F05quelt.xyz"), example_output());
}

TEST_F(Package, PythonModuleReadsTheExample) {
  if (!built_with_python(build_)) GTEST_SKIP() << "built without the Python module";
  if (!std::string(F05_TARGET_EMULATOR).empty()) GTEST_SKIP() << "a module for another processor";
  const ChildResult read = python_reads_the_example(python_packages(root() / "usr"));
  EXPECT_EQ(read.exit_status, 0) << read.errors;
  EXPECT_EQ(read.output, "True 12 Cl 3.13\n");
  const ChildResult fields =
      run_command({"/usr/bin/dpkg-deb", "-f", deb_.string(), "Depends"}, shell_options());
  EXPECT_NE(fields.output.find("python3-numpy"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("python3 (>= "), std::string::npos) << fields.output;
}

TEST_F(Package, CarriesTheManualPageAndTheChangelogCompressed) {
  EXPECT_EQ(gunzipped(root() / "usr/share/man/man1/f05toxyz.1.gz"),
            read_file(kSourceDir / "doc/f05toxyz.1"));
  EXPECT_EQ(gunzipped(root() / "usr/share/doc/f05toxyz/changelog.gz"),
            read_file(kSourceDir / "CHANGELOG"));
  EXPECT_FALSE(fs::exists(root() / "usr/share/man/man1/f05toxyz.1"));
  EXPECT_TRUE(fs::exists(root() / "usr/share/lintian/overrides/f05toxyz"))
      << "the package keeps its override";
}

TEST_F(Package, CopyrightFileCarriesTheLicence) {
  const std::string copyright = read_file(root() / "usr/share/doc/f05toxyz/copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  EXPECT_NE(copyright.find("\nCopyright: 2026 the f05toxyz authors\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  // Every line of the terms, indented; each blank line as " .".
  const std::string licence = read_file(kSourceDir / "LICENSE");
  const std::size_t terms = licence.find("Permission is hereby granted");
  ASSERT_NE(terms, std::string::npos);
  std::string expected;
  for (const std::string& line : f05test::lines_of(licence.substr(terms))) {
    expected += line.empty() ? " .\n" : " " + line + "\n";
  }
  EXPECT_NE(copyright.find("License: Expat\n" + expected), std::string::npos) << copyright;
}

// What a distribution's own check says of the package: nothing at all, at
// every level it has (errors, warnings, information, pedantic remarks),
// besides the tags its overrides explain. The instrumented build links
// the sanitizer runtimes dynamically and is no package anyone would ship.
TEST_F(Package, LintianFindsNothingToReport) {
  if (cache_value(build_, "F05_SANITIZE") == "ON")
    GTEST_SKIP() << "an instrumented build is not shipped";
  ChildOptions linting = shell_options({}, {{"LC_ALL", "C.UTF-8"}});
  linting.timeout_seconds = 300;
  const ChildResult lint = run_command({"/usr/bin/lintian", "-i", "-I", "--pedantic", "--fail-on",
                                        "error,warning,info,pedantic", deb_.string()},
                                       linting);
  EXPECT_EQ(lint.exit_status, 0) << lint.output << lint.errors;
  EXPECT_EQ(lint.output, "");
}

// The package is named after the project version, and the changelog's
// latest entry is that release.
TEST(Changelog, LatestEntryIsTheProjectVersion) {
  const std::string changelog = read_file(kSourceDir / "CHANGELOG");
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')),
            "f05toxyz (" + project_version() + ") unstable; urgency=medium");
}

}  // namespace
}  // namespace f05test::cli
