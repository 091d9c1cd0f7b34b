// Every saved fuzz input (the seeds and the inputs that once broke a
// promise, of both targets) runs as an ordinary test in every build,
// through the same harness and the same check as the fuzzer itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "layout_run.h"
#include "test_support.h"

namespace {

// A saved input: its folder and file name make its test's name.
struct SavedInput {
  std::string name;
  std::filesystem::path path;
};

void PrintTo(const SavedInput& input, std::ostream* os) { *os << input.name; }

std::vector<SavedInput> saved_inputs(std::initializer_list<const char*> folders) {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : folders) {
    std::filesystem::path dir = std::filesystem::path(F05_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
        paths.push_back(entry.path());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<SavedInput> inputs;
  for (const std::filesystem::path& path : paths) {
    const std::filesystem::path folder = path.parent_path();
    std::string name = (folder.parent_path().filename() == "layout" ? "layout_" : "") +
                       folder.filename().string() + "_" + path.filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    inputs.push_back({name, path});
  }
  return inputs;
}

class SavedFuzzInput : public testing::TestWithParam<SavedInput> {};

TEST_P(SavedFuzzInput, KeepsEveryPromise) {
  const std::string path = GetParam().path.string();
  ASSERT_TRUE(f05test::exists(path)) << path;
  const std::string bytes = f05test::read_file(path);
  auto scene =
      f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto outcome = f05fuzz::run_scene(scene);
  EXPECT_EQ(f05fuzz::check_outcome(scene, outcome), "") << path << "\nconsole: " << outcome.console;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedFuzzInput,
                         testing::ValuesIn(saved_inputs({"fuzz/regressions", "fuzz/corpus"})),
                         [](const testing::TestParamInfo<SavedInput>& row) {
                           return row.param.name;
                         });

// The layout target's saved inputs, through its own check.
class SavedLayoutInput : public testing::TestWithParam<SavedInput> {};

TEST_P(SavedLayoutInput, KeepsEveryPromise) {
  const std::string path = GetParam().path.string();
  ASSERT_TRUE(f05test::exists(path)) << path;
  const std::string bytes = f05test::read_file(path);
  EXPECT_EQ(f05fuzz::check_layout_input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        bytes.size()),
            "")
      << path;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, SavedLayoutInput,
    testing::ValuesIn(saved_inputs({"fuzz/layout/regressions", "fuzz/layout/corpus"})),
    [](const testing::TestParamInfo<SavedInput>& row) { return row.param.name; });

}  // namespace
