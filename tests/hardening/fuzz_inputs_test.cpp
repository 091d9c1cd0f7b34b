// Every saved fuzz input (the seeds and the inputs that once broke a
// promise) runs as an ordinary test in every build, through the same
// harness and the same check as the fuzzer itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "test_support.h"

namespace {

// A saved input: its folder and file name make its test's name.
struct SavedInput {
  std::string name;
  std::filesystem::path path;
};

void PrintTo(const SavedInput& input, std::ostream* os) { *os << input.name; }

std::vector<SavedInput> saved_inputs() {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : {"fuzz/regressions", "fuzz/corpus"}) {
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
    std::string name = path.parent_path().filename().string() + "_" + path.filename().string();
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

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedFuzzInput, testing::ValuesIn(saved_inputs()),
                         [](const testing::TestParamInfo<SavedInput>& row) {
                           return row.param.name;
                         });

}  // namespace
