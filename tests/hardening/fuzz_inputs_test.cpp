// Every saved fuzz input (the seeds and the inputs that once broke a
// promise) runs as an ordinary test in every build, through the same
// harness and the same check as the fuzzer itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "test_support.h"

namespace {

std::vector<std::filesystem::path> saved_inputs() {
  std::vector<std::filesystem::path> inputs;
  for (const char* folder : {"fuzz/regressions", "fuzz/corpus"}) {
    std::filesystem::path dir = std::filesystem::path(F05_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
        inputs.push_back(entry.path());
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class SavedFuzzInput : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(SavedFuzzInput, KeepsEveryPromise) {
  ASSERT_TRUE(f05test::exists(GetParam().string())) << GetParam();
  const std::string bytes = f05test::read_file(GetParam().string());
  auto scene =
      f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto outcome = f05fuzz::run_scene(scene);
  EXPECT_EQ(f05fuzz::check_outcome(scene, outcome), "")
      << GetParam() << "\nconsole: " << outcome.console;
}

std::string test_name(const testing::TestParamInfo<std::filesystem::path>& info) {
  std::string name =
      info.param.parent_path().filename().string() + "_" + info.param.filename().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedFuzzInput, testing::ValuesIn(saved_inputs()), test_name);

}  // namespace
