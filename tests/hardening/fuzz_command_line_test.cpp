// The fuzz harness's command lines: an input without the command-line
// mark means the run without arguments, a framed command line
// comes back as it was, and the check sees a broken promise of each kind
// of answer (an outcome spoiled on purpose after a good run).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "f05_builder.h"

namespace {

f05fuzz::Scene parse(const std::string& bytes) {
  return f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzCommandLine, AnInputWithoutOneIsTheTraditionalRun) {
  const std::string bytes = std::string(4, '\0') + f05test::small_input();
  const f05fuzz::Scene scene = parse(bytes);
  EXPECT_TRUE(scene.arguments.empty());
  EXPECT_EQ(scene.input, f05test::small_input());
  EXPECT_EQ(f05fuzz::frame_scene(scene), bytes);
}

TEST(FuzzCommandLine, AFramedCommandLineComesBack) {
  f05fuzz::Scene scene;
  scene.input = f05test::small_input();
  scene.arguments = {"--xyz", "-", "other.xyz"};
  const f05fuzz::Scene again = parse(f05fuzz::frame_scene(scene));
  EXPECT_EQ(again.arguments, scene.arguments);
  EXPECT_EQ(again.input, scene.input);
}

struct Spoiled {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(f05fuzz::Outcome&)> spoil;
};

class FuzzCheck : public ::testing::TestWithParam<Spoiled> {};

TEST_P(FuzzCheck, SeesTheBrokenPromise) {
  f05fuzz::Scene scene;
  scene.input = f05test::small_input();
  scene.old_output = "old\r\n";
  scene.arguments = GetParam().arguments;
  f05fuzz::Outcome outcome = f05fuzz::run_scene(scene);
  ASSERT_EQ(f05fuzz::check_outcome(scene, outcome), "") << "the good run itself";
  GetParam().spoil(outcome);
  EXPECT_NE(f05fuzz::check_outcome(scene, outcome), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FuzzCheck,
    ::testing::Values(
        Spoiled{"HelpWithStatus2", {"--help"}, [](auto& o) { o.exit_status = 2; }},
        Spoiled{"VersionThatTouchedAFile",
                {"--version"},
                [](auto& o) { o.files_after.emplace_back("F05quelt.xyz~", ""); }},
        Spoiled{"UsageErrorOnStandardOutput", {"--bogus"}, [](auto& o) { o.console = "x"; }},
        Spoiled{"UsageErrorWithARawEscape",
                {"odd\x1b\xc2\x9bname", "a", "b"},
                [](auto& o) { o.errors.insert(0, "\x1b"); }},
        Spoiled{"DataOnStandardOutputTorn",
                {"--xyz", "F05", "-"},
                [](auto& o) { o.console.pop_back(); }},
        Spoiled{"ReportWithStatus0",
                {"F05", "-"},
                [](auto& o) { o.errors = "*** Read Error ***\r\n"; }},
        Spoiled{"AnotherFileChanged",
                {"F05", "other.xyz"},
                [](auto& o) {
                  for (auto& [name, bytes] : o.files_after) {
                    if (name == "F05quelt.xyz") bytes = "changed";
                  }
                }},
        Spoiled{"SameFileWritten",
                {"F05", "F05"},
                [](auto& o) {
                  for (auto& [name, bytes] : o.files_after) {
                    if (name == "F05") bytes = "     0\r\n";
                  }
                }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
