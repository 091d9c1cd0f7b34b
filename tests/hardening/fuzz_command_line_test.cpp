// The fuzz harness's command lines: an input without the command-line
// mark means the run without arguments, a framed command line
// comes back as it was, and the check sees a broken promise of each kind
// of answer (an outcome spoiled on purpose after a good run).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "f05_builder.h"
#include "test_support.h"

namespace f05fuzz {

// A compression lists by its name (found by argument-dependent lookup).
void PrintTo(Compression compression, std::ostream* os) {
  constexpr const char* kNames[] = {"none", "gzip", "xz", "bzip2", "zstd"};
  *os << kNames[static_cast<int>(compression)];
}

}  // namespace f05fuzz

namespace {

// Goes through std::string so that a test can build bytes that include zeros; the size is passed
// along and no terminator is relied on.
f05fuzz::Scene parse(const std::string& bytes) {
  return f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzCommandLine, AnInputWithoutOneIsTheTraditionalRun) {
  // The count constructor is needed for the four zero bytes, as a plain literal would end at the
  // first. Framing must give the same bytes back, not merely an equivalent scene.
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

// One row of the table: a command line whose good run passes the check, and one edit to its
// outcome that the check must notice.
struct Spoiled {
  const char* name;
  std::vector<std::string> arguments;
  // Edits the outcome in place; the fixed parameter type lets the rows use lambdas taking auto&.
  std::function<void(f05fuzz::Outcome&)> spoil;
};

void PrintTo(const Spoiled& row, std::ostream* os) { *os << row.name; }

class FuzzCheck : public ::testing::TestWithParam<Spoiled> {};

// check_outcome returns an empty string when it finds nothing amiss. It is asserted before the
// edit, so a complaint afterwards comes from the edit alone.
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
        Spoiled{"ManyInputsStatus0ThoughOneFailed",
                {"--xyz", "-o", "other.xyz", "F05", "absent.f05"},
                [](auto& o) { o.exit_status = 0; }},
        Spoiled{"ManyInputsWrittenThoughOneFailed",
                {"--xyz", "-o", "F05quelt.xyz", "F05", "F05"},
                [](auto& o) {
                  o.exit_status = 1;
                  o.console = "*** Data Not Found ***\r\n";
                  for (auto& [name, bytes] : o.files_after) {
                    if (name == "F05quelt.xyz") bytes = "1\nProperties=\n";
                  }
                }},
        Spoiled{"SummaryWithAnotherStatus",
                {"--xyz", "--report", "json", "F05", "other.xyz"},
                [](auto& o) {
                  const std::size_t at = o.errors.find("\"status\":0");
                  if (at != std::string::npos) o.errors.replace(at, 10, "\"status\":1");
                }},
        Spoiled{"SummaryLost",
                {"--xyz", "--report=json:report.json", "F05", "other.xyz"},
                [](auto& o) {
                  for (auto& [name, bytes] : o.files_after) {
                    if (name == "report.json") bytes.clear();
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

// libFuzzer drops a dictionary entry longer than 64 bytes without a word.
class FuzzDictionary : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzDictionary, EveryEntryFitsLibFuzzer) {
  const std::string text = f05test::read_file(std::string(F05_SOURCE_DIR "/fuzz/") + GetParam());
  ASSERT_FALSE(text.empty());
  int entries = 0;
  for (const std::string& line : f05test::lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t open = line.find('"');
    ASSERT_NE(open, std::string::npos) << line;
    ASSERT_EQ(line.back(), '"') << line;
    std::size_t bytes = 0;
    for (std::size_t i = open + 1; i + 1 < line.size(); ++i, ++bytes) {
      if (line[i] == '\\') i += line[i + 1] == 'x' ? 3u : 1u;
    }
    EXPECT_LE(bytes, 64u) << line;
    ++entries;
  }
  EXPECT_GT(entries, 0);
}

INSTANTIATE_TEST_SUITE_P(BothTargets, FuzzDictionary,
                         ::testing::Values("f05.dict", "layout/layout.dict"), [](const auto& row) {
                           return std::string(row.param).starts_with("f05") ? "Scenes" : "Layouts";
                         });

// The command line of options: the third table of words, the streams and
// how the inputs are compressed, framed and read back.
TEST(FuzzCommandLine, AnOptionsCommandLineComesBack) {
  f05fuzz::Scene scene;
  scene.input = f05test::small_input();
  scene.arguments = {"--xyz",
                     "--keep-going",
                     "-o",
                     "other.xyz",
                     "--report=json:report.json",
                     "F05",
                     "-",
                     "dir",
                     std::string(f05fuzz::kMoreArgumentWords[0])};
  scene.compression = f05fuzz::Compression::zstd;
  const f05fuzz::Scene again = parse(f05fuzz::frame_scene(scene));
  EXPECT_EQ(again.arguments, scene.arguments);
  EXPECT_EQ(again.compression, scene.compression);
  EXPECT_EQ(again.input, scene.input);
}

// Each format the harness compresses with: what the run reads is the
// compressed bytes (where this build has the library), and it ends as its
// plain twin; a value changed in the output is seen against the twin.
class FuzzCompression : public ::testing::TestWithParam<f05fuzz::Compression> {};

TEST_P(FuzzCompression, EndsAsItsPlainTwin) {
  f05fuzz::Scene scene;
  scene.input = f05test::small_input();
  scene.arguments = {"--xyz", "F05", "other.xyz"};
  scene.compression = GetParam();
  const std::string bytes = f05fuzz::compressed(scene.input, scene.compression);
  if (bytes != scene.input) {
    static constexpr const char* kMagic[] = {"", "\x1f\x8b", "\xfd\x37zXZ", "BZh",
                                             "\x28\xb5\x2f\xfd"};
    EXPECT_TRUE(bytes.starts_with(kMagic[static_cast<int>(GetParam())]));
  }
  f05fuzz::Outcome outcome = f05fuzz::run_scene(scene);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.console;
  ASSERT_EQ(f05fuzz::check_outcome(scene, outcome), "");
  ASSERT_TRUE(outcome.output.has_value());
  const std::size_t digit = outcome.output->find("0.529177");
  ASSERT_NE(digit, std::string::npos);
  (*outcome.output)[digit + 2] = '6';
  for (auto& [name, data] : outcome.files_after) {
    if (name == "other.xyz") data = *outcome.output;
  }
  EXPECT_EQ(f05fuzz::check_outcome(scene, outcome),
            "a compressed input ends otherwise than its plain twin");
}

std::string format_name(const ::testing::TestParamInfo<f05fuzz::Compression>& row) {
  constexpr const char* kNames[] = {"None", "Gzip", "Xz", "Bzip2", "Zstd"};
  return kNames[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FuzzCompression,
                         ::testing::Values(f05fuzz::Compression::gzip, f05fuzz::Compression::xz,
                                           f05fuzz::Compression::bzip2, f05fuzz::Compression::zstd),
                         format_name);

// A repeat stands for its pattern written count times, and the bytes
// after it go on; a short input is a large file.
TEST(FuzzRepeat, APatternRepeatedIsALargeFile) {
  std::string bytes = std::string(4, '\0') + "head " + std::string(f05fuzz::kRepeatMark);
  bytes += std::string("\xe9\x03", 2) + "xy" + std::string(f05fuzz::kRepeatMark) + " tail";
  EXPECT_EQ(
      parse(bytes).input, "head " + [] {
        std::string pattern;
        for (int i = 0; i < 1001; ++i) pattern += "xy";
        return pattern;
      }() + " tail");
  // One without its end mark runs to the end; a huge one stops at the cap.
  const std::string open_ended =
      std::string(4, '\0') + std::string(f05fuzz::kRepeatMark) + "\xff\xff" + "z";
  EXPECT_EQ(parse(open_ended).input, std::string(65535, 'z'));
  const std::string huge =
      std::string(4, '\0') + std::string(f05fuzz::kRepeatMark) + "\xff\xff" + std::string(100, 'w');
  EXPECT_EQ(parse(huge).input.size(), f05fuzz::kMaxExpandedSize - f05fuzz::kMaxExpandedSize % 100);
}

// The wide command line: the standard streams and the names of the second
// table, framed and read back.
TEST(FuzzCommandLine, AWideCommandLineComesBack) {
  f05fuzz::Scene scene;
  scene.input = f05test::small_input();
  scene.arguments = {"--xyz", std::string(f05fuzz::kMoreArgumentWords[1]), "-"};
  scene.streams = f05fuzz::kStandardErrorClosed | f05fuzz::kStandardInputDirectory;
  const f05fuzz::Scene again = parse(f05fuzz::frame_scene(scene));
  EXPECT_EQ(again.arguments, scene.arguments);
  EXPECT_EQ(again.streams, scene.streams);
  EXPECT_EQ(again.input, scene.input);
}

// The seeds reach what a short input could not before: a block of more
// atoms than the output holds, and more blocks than --all goes straight
// back to.
TEST(FuzzSeeds, ReachTooManyAtomsAndFramesPast1024) {
  const auto run = [](const char* seed) {
    const std::string bytes =
        f05test::read_file(std::string(F05_SOURCE_DIR "/fuzz/corpus/") + seed);
    const f05fuzz::Scene scene = parse(bytes);
    f05fuzz::Outcome outcome = f05fuzz::run_scene(scene);
    EXPECT_EQ(f05fuzz::check_outcome_and_relations(scene, outcome), "") << seed;
    return outcome;
  };
  const f05fuzz::Outcome too_many = run("repeat_too_many_atoms");
  EXPECT_EQ(too_many.console, "*** Too Many Atoms ***\r\n");
  EXPECT_EQ(too_many.exit_status, 1);
  const f05fuzz::Outcome frames = run("repeat_1030_blocks_all");
  ASSERT_TRUE(frames.output.has_value());
  EXPECT_EQ(frames.exit_status, 0);
  EXPECT_NE(frames.output->find(" frame=1030 "), std::string::npos);
  EXPECT_EQ(frames.output->find(" frame=1031 "), std::string::npos);
  // By number, past the 1,024th, from either end; and many inputs.
  const f05fuzz::Outcome frame = run("options_frame_1025");
  ASSERT_TRUE(frame.output.has_value());
  EXPECT_NE(frame.output->find(" frame=1025 of=1030 "), std::string::npos) << *frame.output;
  const f05fuzz::Outcome from_end = run("options_frame_minus_1030");
  EXPECT_NE(from_end.console.find(" frame=1 of=1030 "), std::string::npos) << from_end.console;
  const f05fuzz::Outcome many = run("options_too_many_atoms_many_inputs");
  EXPECT_EQ(many.console, "*** Too Many Atoms ***\r\n*** Too Many Atoms ***\r\n");
  EXPECT_EQ(many.exit_status, 1);
}

// A warning torn by a failed write to standard error, then a later
// frame's report glued to it: the report is still a console line, and
// the status must agree with it. (Where the write tears depends on the
// warnings' wording; the report must be there either way.)
TEST(FuzzCheck, SeesTheReportBehindATornWarning) {
  const std::string bytes = f05test::read_file(
      F05_SOURCE_DIR "/fuzz/regressions/torn_warning_then_a_frame_report_with_last");
  const f05fuzz::Scene scene = parse(bytes);
  const f05fuzz::Outcome outcome = f05fuzz::run_scene(scene);
  ASSERT_NE(outcome.errors.find("*** Frame 9: Data Not Found ***\r\n"), std::string::npos)
      << outcome.errors;
  ASSERT_EQ(f05fuzz::check_outcome(scene, outcome), "");
  f05fuzz::Outcome status_zero = outcome;
  status_zero.exit_status = 0;
  EXPECT_EQ(f05fuzz::check_outcome(scene, status_zero), "exit status 0 with a console that says 1");
  f05fuzz::Outcome report_lost = outcome;
  report_lost.errors.erase(report_lost.errors.find("*** Frame"));
  EXPECT_EQ(f05fuzz::check_outcome(scene, report_lost), "exit status 1 with a console that says 0");
}

}  // namespace
