// Files cut short, as a run killed while writing them leaves them: a
// coordinate block that runs into the end of the data is never a molecule,
// in any mode; a data problem writes nothing except in the traditional run.
// POSIX only: starts the converter with fork and exec.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "f05_builder.h"
#include "test_support.h"

namespace f05test::cli {
namespace {

const std::string kOld = "old output\r\n";

// A 16-atom molecule: two atomic-number records, then blocks of 16 atom
// records and a terminator, each after a line of its own.
struct Molecule {
  F05Builder head() const {
    F05Builder f05;
    f05.headers().atomic_numbers(std::vector<int>(16, 6));
    return f05;
  }
  // Block frame's records, its x fields telling the frames apart.
  static std::string block(int frame) {
    F05Builder records;
    std::string x = "0.";
    x += static_cast<char>('0' + frame % 10);
    x += "000000000D+01";
    for (int i = 1; i <= 16; ++i) {
      std::string z = "0.1";
      z += ten_digits(i).substr(1);
      z += "D+00";
      records.atom(x, "-0.2345678901D+01", z, i);
    }
    return records.terminator().str();
  }
  // The file of these blocks, in order, the last one cut at byte cut of its
  // own text (npos: not cut), followed by extra bytes.
  std::string file(int blocks, std::size_t cut = std::string::npos,
                   const std::string& extra = "") const {
    std::string text = head().str();
    for (int frame = 1; frame <= blocks; ++frame) {
      text += " GEOMETRY STEP " + std::to_string(frame) + "\r\n";
      const std::string records = block(frame);
      text +=
          frame == blocks && cut != std::string::npos ? records.substr(0, cut) + extra : records;
    }
    return cut == std::string::npos ? text + " END\r\n" : text;
  }
};

struct Outcome {
  int status = -1;
  std::string console;  // standard output
  std::string errors;   // standard error
  std::string output;   // F05quelt.xyz afterwards
};

// A run in a fresh directory that holds F05 and an old F05quelt.xyz.
Outcome convert(const std::string& input, const std::vector<std::string>& options) {
  TempDir dir;
  write_file(dir / "F05", input);
  write_file(dir / "F05quelt.xyz", kOld);
  std::vector<std::string> argv = {kConverter};
  argv.insert(argv.end(), options.begin(), options.end());
  const ChildResult child = run_command(argv, shell_options(dir.path()));
  EXPECT_TRUE(child.exited());
  return {child.exit_status, child.output, child.errors, read_file(dir / "F05quelt.xyz")};
}

// Where in a block's text a cut falls: record r (from 1) at column c (from
// 1, the bytes before it kept); column 66 is just after the tag.
std::size_t at(int record, std::size_t column) {
  constexpr std::size_t kRecord = 67;  // 65 columns and CR LF
  return kRecord * static_cast<std::size_t>(record - 1) + column - 1;
}

struct CutCase {
  const char* name;
  std::size_t cut;
  std::string extra;  // bytes after the cut
};

const CutCase kCuts[] = {
    {"InsideX", at(3, 11), ""},
    {"InsideY", at(3, 31), ""},
    {"InsideZ", at(3, 51), ""},
    {"InsideTheTag", at(5, 64), ""},
    {"AtALineEnd", at(6, 1), ""},
    {"BetweenCrAndLf", at(6, 1) - 1, ""},
    {"InsideRecord9", at(9, 30), ""},  // 8 atoms left, a whole atomic-number record's worth
    {"InsideTheTerminator", at(17, 40), ""},
    {"DosEndOfFileAfterTheCut", at(4, 25), "\x1a" + Molecule::block(9)},
};

struct ModeCase {
  const char* name;
  std::vector<std::string> options;
};

const ModeCase kModes[] = {
    {"plain", {}},
    {"xyz", {"--xyz"}},
    {"last", {"--last"}},
    {"frame2", {"--frame", "2"}},
    {"all", {"--xyz", "--all"}},
};

const std::string kNote =
    "f05toxyz: note: frame 1 is the last whole block; --frame 1 converts it\n";

// A file whose only block is cut: every mode reports the data running
// out, exit 1, and leaves the old output as it was. --frame 2 asks for a
// block that is not there, and warns of the one that is cut.
TEST(CutInput, OneBlockCutIsADataProblemInEveryMode) {
  const Molecule molecule;
  for (const CutCase& cut : kCuts) {
    const std::string input = molecule.file(1, cut.cut, cut.extra);
    for (const ModeCase& mode : kModes) {
      const std::string where = std::string(cut.name) + " " + mode.name;
      const Outcome outcome = convert(input, mode.options);
      EXPECT_EQ(outcome.status, 1) << where;
      EXPECT_EQ(outcome.output, kOld) << where;
      const bool frame2 = std::string(mode.name) == "frame2";
      EXPECT_EQ(outcome.console, frame2 ? "*** Frame 2: Data Not Found ***\r\n" : kDataNotFound)
          << where;
      EXPECT_EQ(
          outcome.errors,
          frame2
              ? "f05toxyz: warning: the coordinate block found at record 8 of F05 (frame 1) runs "
                "into the end of the data; it is not converted\n"
              : "")
          << where;
    }
  }
}

// A killed optimisation: the first block whole, the second cut. The modes
// that convert the first give it whole; those that ask for the cut one or
// for every one report frame 2 and name the block that would convert.
TEST(CutInput, SecondBlockCutNamesItsFrameAndTheLastWholeOne) {
  const Molecule molecule;
  const Outcome first = convert(molecule.file(1), {});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(lines_of(first.output).size(), 17u);
  const Outcome first_xyz = convert(molecule.file(1), {"--xyz"});
  ASSERT_EQ(first_xyz.status, 0);
  for (const CutCase& cut : kCuts) {
    const std::string input = molecule.file(2, cut.cut, cut.extra);
    for (const ModeCase& mode : kModes) {
      const std::string where = std::string(cut.name) + " " + mode.name;
      const Outcome outcome = convert(input, mode.options);
      const std::string name = mode.name;
      if (name == "plain" || name == "xyz") {
        EXPECT_EQ(outcome.status, 0) << where;
        EXPECT_EQ(outcome.console, "") << where;
        EXPECT_EQ(outcome.errors, "") << where;
        EXPECT_EQ(outcome.output, name == "plain" ? first.output : first_xyz.output) << where;
        continue;
      }
      EXPECT_EQ(outcome.status, 1) << where;
      EXPECT_EQ(outcome.console, "*** Frame 2: Data Not Found ***\r\n") << where;
      EXPECT_EQ(outcome.errors, kNote) << where;
      EXPECT_EQ(outcome.output, kOld) << where;
    }
  }
}

// Every cut from the start of the signature record to the terminator's
// column 65 is a data problem; every cut after that gives the whole
// molecule, as the file uncut does.
struct Sweep {
  const char* name;
  std::string input;
};

void PrintTo(const Sweep& sweep, std::ostream* os) { *os << sweep.name; }

class EveryCut : public ::testing::TestWithParam<Sweep> {};

TEST_P(EveryCut, BeforeTheTerminatorsTagFailsAndAfterItConverts) {
  const std::string& input = GetParam().input;
  const std::string terminator =
      "    0.0000000000D+00    0.0000000000D+00    0.0000000000D+00    0\r\n";
  // The first coordinate record (tag 1) and the terminator.
  const std::size_t signature = input.find("    1\r\n") - 60;
  const std::size_t end = input.rfind(terminator) + 65;
  ASSERT_LT(signature, end);
  const Outcome whole = convert(input, {});
  ASSERT_EQ(whole.status, 0);
  for (std::size_t cut = signature; cut <= input.size(); ++cut) {
    const Outcome outcome = convert(input.substr(0, cut), {});
    if (cut < end) {
      EXPECT_NE(outcome.status, 0) << "cut at byte " << cut;
      EXPECT_NE(outcome.output, whole.output) << "cut at byte " << cut;
    } else {
      EXPECT_EQ(outcome.status, 0) << "cut at byte " << cut;
      EXPECT_EQ(outcome.output, whole.output) << "cut at byte " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryCut,
                         ::testing::Values(Sweep{"Example", example_input()},
                                           Sweep{"SixteenAtoms", Molecule().file(1)}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace f05test::cli
