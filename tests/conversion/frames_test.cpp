// The frames handed back in memory are the program's run: for every input
// of a table and every choice of blocks and factor, the same exit status,
// reports, code and warnings as the XYZ run, each frame's symbols and the
// values of the text it writes; and the caller's process is left alone
// (its standard streams unwritten, nothing started, no file made).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/frames.h"
#include "conversion/run.h"
#include "f05_builder.h"
#include "memory_platform.h"
#include "test_support.h"

namespace conversion {
namespace {

using f05test::F05Builder;
using f05test::kZeroD;
using f05test::lines_of;

// Coordinates that differ from atom to atom and frame to frame, some of
// them far from 1 and some whose seventh fraction digit decides.
std::string coordinate(int atom, int frame, int axis) {
  // The exponent runs from -4 to 6, so the text below needs just one digit after D+0 or D-0. Atom
  // 1 of frame 1 on axis 0 gives 10 % 11 - 4 = 6 and ends in D+06.
  const int exponent = (atom * 7 + frame * 3 + axis) % 11 - 4;
  std::string digits =
      f05test::ten_digits(1234567891LL * (atom + 1) + 98765LL * frame + 313LL * axis);
  // The first digit is forced into 1 to 9, which keeps the fraction from starting with a zero, so
  // the exponent alone sets the size.
  digits[0] = static_cast<char>('1' + (atom + axis) % 9);
  // The three axes of an atom leave different remainders by 3, so exactly one of its coordinates
  // is negative.
  std::string text((atom + frame + axis) % 3 == 0 ? "-0." : "0.");
  text.append(digits)
      .append(exponent < 0 ? "D-0" : "D+0")
      .append(std::to_string(std::abs(exponent)));
  return text;
}

// Four header records come first, the title being the first of them, then the atomic numbers. Tags
// restart at 1 in each frame, as the search for a block looks for a tag ending in 1. With six
// atoms, record 4 counted from 0 holds the atomic numbers and record 7 is atom 2 of the first
// frame.
std::string frames_of(const std::vector<int>& numbers, int frames,
                      std::string_view title = " TITLE") {
  F05Builder f05;
  f05.line(title).line(" BASIS").line(" CHARGE 0").line(" ------").atomic_numbers(numbers);
  for (int frame = 1; frame <= frames; ++frame) {
    f05.line(" CARTESIAN COORDINATES");
    for (int atom = 1; atom <= static_cast<int>(numbers.size()); ++atom) {
      f05.atom(coordinate(atom, frame, 0), coordinate(atom, frame, 1), coordinate(atom, frame, 2),
               atom);
    }
    f05.terminator();
  }
  return f05.str();
}

// Records count from 0, and the index must lie inside the text since it is not checked. Each
// record is written back with CR LF, whatever ended it before.
std::string with_record(const std::string& text, std::size_t record,
                        const std::string& replacement) {
  std::vector<std::string> lines = lines_of(text);
  lines[record] = replacement;
  std::string result;
  for (const std::string& line : lines) result += line + "\r\n";
  return result;
}

struct InputCase {
  const char* name;
  std::string bytes;
  int last = 1;  // the block --last takes, when it converts
  // Tells a file that is absent from one that is there but empty; bytes is empty for both.
  bool exists = true;
};

std::vector<InputCase> input_cases() {
  const std::string six = frames_of({6, 1, 8, 0, 111, 26}, 4);
  return {
      {"OneFrame", frames_of({6, 17, 1}, 1)},
      {"FourFrames", six, 4},
      {"NoBlock", F05Builder().headers().atomic_numbers({1}).line(" TEXT ONLY").str()},
      {"Empty", ""},
      {"Missing", "", 1, false},
      // A record cut inside its x field has a blank tag: it ends the block.
      {"CutInLastFrame", six.substr(0, six.size() - 200), 4},
      {"LettersInACoordinate",
       with_record(six, 7, "    0.1000000000D+01    0.1000000000DX01    0.1000000000D+01    2")},
      {"LetterInAnAtomicNumber", with_record(six, 4, "     abc")},
      {"FramesDiffer",
       F05Builder()
           .headers()
           .atomic_numbers({1, 1})
           .atom(kZeroD, kZeroD, kZeroD, 1)
           .atom(kZeroD, kZeroD, kZeroD, 2)
           .terminator()
           .atom(kZeroD, kZeroD, kZeroD, 1)
           .terminator()
           .str(),
       2},
      {"TagsOutOfOrder", F05Builder()
                             .headers()
                             .atomic_numbers({1, 1})
                             .atom(kZeroD, kZeroD, kZeroD, 1)
                             .atom(kZeroD, kZeroD, kZeroD, 3)
                             .terminator()
                             .str()},
  };
}

struct Route {
  const char* name;
  Blocks blocks;
  Factor factor;
};

constexpr Route kRoutes[] = {
    {"First", Blocks::first, Factor::traditional}, {"Last", Blocks::last, Factor::traditional},
    {"All", Blocks::all, Factor::traditional},     {"FirstCodata", Blocks::first, Factor::codata},
    {"AllCodata", Blocks::all, Factor::codata},
};

// The frames of the program's XYZ text: per frame, per atom, the symbol
// and the three coordinates' texts.
std::vector<std::vector<std::vector<std::string>>> xyz_frames(const std::string& text) {
  std::vector<std::vector<std::vector<std::string>>> frames;
  const std::vector<std::string> lines = lines_of(text);
  // at stands on a frame's count line. The atoms begin two lines on, behind the comment line, so a
  // frame of 6 atoms moves it by 8.
  for (std::size_t at = 0; at < lines.size();) {
    const auto count = static_cast<std::size_t>(std::stoul(lines[at]));
    auto& frame = frames.emplace_back();
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<std::string> words;
      const std::string& line = lines[at + 2 + k];
      for (std::size_t start = 0; start < line.size();) {
        // At the last word find gives npos, which min turns into the line's end; start then passes
        // the end and stops the loop. Two blanks in a row would give an empty word and fail the
        // check for four words.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end + 1;
      }
      frame.push_back(words);
    }
    at += 2 + count;
  }
  return frames;
}

class Frames : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(Frames, AreTheProgramsRun) {
  // Copied, not bound by reference to an element, because the vector is a temporary that is gone
  // after this statement.
  const InputCase input = input_cases()[std::get<0>(GetParam())];
  const Route route = kRoutes[std::get<1>(GetParam())];

  // The two runs get separate systems with the same input, so what the program's run prints or
  // writes cannot show up in the checks on the caller's system.
  platform::MemoryPlatform program;
  if (input.exists) program.add_file("F05", input.bytes);
  RunOptions options;
  options.form = OutputForm::xyz;
  options.blocks = route.blocks;
  options.factor = route.factor;
  options.input = "F05";
  options.output = "out.xyz";
  const int status = run_conversion(program, options);

  platform::MemoryPlatform caller;
  if (input.exists) caller.add_file("F05", input.bytes);
  const FramesRead read = read_frames(caller, {"F05", route.blocks, route.factor});

  EXPECT_EQ(read.status, status);
  EXPECT_EQ(read.reports, lines_of(program.console()));
  EXPECT_EQ(read.warnings, lines_of(program.error_console()));
  const std::string first = read.reports.empty() ? "" : read.reports[0];
  // A diagnostic's code is the five characters behind the six of its prefix: "*ERR* IO-21 " gives
  // IO-21. Other reports, or none, must leave the code empty.
  EXPECT_EQ(read.code, first.rfind("*ERR* ", 0) == 0 ? first.substr(6, 5) : "");
  // The caller's streams and files as they were; nothing set up for it.
  EXPECT_EQ(caller.console(), "");
  EXPECT_EQ(caller.error_console(), "");
  EXPECT_FALSE(caller.started());
  EXPECT_EQ(caller.names(),
            input.exists ? std::vector<std::string>{"F05"} : std::vector<std::string>{});
  EXPECT_EQ(caller.open_count(), 0u);
  if (status != 0) return;

  const auto written = xyz_frames(program.contents("out.xyz").value_or(""));
  // The sizes are asserted, not just expected, because the loops below index both sides by the
  // written text's counts.
  ASSERT_EQ(read.frames.size(), written.size());
  for (std::size_t f = 0; f < written.size(); ++f) {
    const Frame& frame = read.frames[f];
    // Numbers count from 1 in the input, not in the result: the last route on FourFrames returns
    // one frame, numbered 4.
    EXPECT_EQ(frame.number, route.blocks == Blocks::all    ? static_cast<int>(f) + 1
                            : route.blocks == Blocks::last ? input.last
                                                           : 1);
    ASSERT_EQ(frame.positions.size(), written[f].size());
    ASSERT_EQ(frame.symbols.size(), written[f].size());
    ASSERT_EQ(frame.atomic_numbers.size(), written[f].size());
    for (std::size_t a = 0; a < written[f].size(); ++a) {
      ASSERT_EQ(written[f][a].size(), 4u);
      EXPECT_EQ(frame.symbols[a], written[f][a][0]);
      for (std::size_t axis = 0; axis < 3; ++axis) {
        // The same double as a reader of the text gets, bit for bit.
        const double value = std::strtod(written[f][a][axis + 1].c_str(), nullptr);
        // Comparing bits tells -0.0 from 0.0, which == would not.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(frame.positions[a][axis]),
                  std::bit_cast<std::uint64_t>(value))
            << "frame " << f + 1 << " atom " << a + 1 << ": " << written[f][a][axis + 1];
      }
    }
  }
  EXPECT_EQ(read.title, " TITLE");
  EXPECT_EQ(read.input, "F05");
}

// Joins both names, as in FourFramesLast; the framework needs each name to be unique and free of
// blanks and punctuation.
std::string case_name(
    const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& param_info) {
  return std::string(input_cases()[std::get<0>(param_info.param)].name) +
         kRoutes[std::get<1>(param_info.param)].name;
}

// Ten inputs with five routes make 50 tests. The ranges take their ends from the tables, so a new
// entry is run without a change here.
INSTANTIATE_TEST_SUITE_P(InputsAndRoutes, Frames,
                         ::testing::Combine(::testing::Range<std::size_t>(0, input_cases().size()),
                                            ::testing::Range<std::size_t>(0, std::size(kRoutes))),
                         case_name);

TEST(FramesTitle, IsTheFirstHeaderRecordWithoutTrailingBlanksAndCarriageReturns) {
  struct TitleCase {
    std::string record;
    std::string title;
  };
  const TitleCase cases[] = {
      {" CHLOROBENZENE   GEOMETRY  ", " CHLOROBENZENE   GEOMETRY"},
      {"TITLE\r", "TITLE"},
      {"TITLE \r \r", "TITLE"},
      {"", ""},
      {"     ", ""},
      {"tab\t", "tab\t"},
      {std::string(1024, 'x'), std::string(1024, 'x')},
  };
  for (const TitleCase& c : cases) {
    platform::MemoryPlatform system;
    system.add_file("F05", frames_of({1}, 1, c.record));
    const FramesRead read = read_frames(system, {"F05", Blocks::first, Factor::traditional});
    ASSERT_EQ(read.status, 0) << c.record;
    EXPECT_EQ(read.title, c.title);
  }
}

// 2 * 10^10 bohr is about 1.058 * 10^10 Å, which with six decimals needs 18 columns where 17 are
// available. The XYZ text has asterisks there, so the frame has a NaN, and the run still succeeds.
TEST(FramesValues, AValueTooWideForTheFieldIsNotANumber) {
  platform::MemoryPlatform system;
  system.add_file("F05", F05Builder()
                             .headers()
                             .atomic_numbers({1})
                             .atom("0.2000000000D+11", "-0.1000000000D+01", kZeroD, 1)
                             .terminator()
                             .str());
  const FramesRead read = read_frames(system, {"F05", Blocks::first, Factor::traditional});
  ASSERT_EQ(read.status, 0);
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_TRUE(std::isnan(read.frames[0].positions[0][0]));
  // The value is the one rounded to six decimals, as in the text, not the full product with the
  // factor.
  EXPECT_EQ(read.frames[0].positions[0][1], -0.529177);
  EXPECT_EQ(read.frames[0].positions[0][2], 0.0);
}

}  // namespace
}  // namespace conversion
