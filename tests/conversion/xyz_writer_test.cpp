// The XYZ form in memory: symbols and the dummy X, fields wide enough for
// every value below 10^9 Å, a count of 0, and a comment line that stays
// one record however long the input's name.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/run.h"
#include "f05_builder.h"
#include "fault_injection.h"
#include "memory_platform.h"
#include "test_support.h"

namespace conversion {
namespace {

using f05test::F05Builder;
using f05test::kZeroD;
using f05test::lines_of;

// Header records and the atomic numbers, records ended by LF as on a
// POSIX system: the atoms and the terminator follow.
F05Builder structure(const std::vector<int>& numbers) {
  F05Builder f05("\n");
  f05.headers().atomic_numbers(numbers);
  return f05;
}

// The block with its first x field 3 bohr instead of 1.
std::string replaced_first_x(std::string block) {
  block.replace(0, 20, "    0.3000000000D+01");
  return block;
}

struct Converted {
  int status = -1;
  std::vector<std::string> lines;
  std::string bytes;
};

Converted convert(platform::MemoryPlatform& system, const std::string& input_name = "F05",
                  Blocks blocks = Blocks::first, std::int32_t frame = 0) {
  RunOptions options;
  options.form = OutputForm::xyz;
  options.blocks = blocks;
  options.frame = frame;
  options.input = input_name;
  options.output = "out.xyz";
  options.program = "f05toxyz test";
  Converted result;
  result.status = run_conversion(system, options);
  result.bytes = system.contents("out.xyz").value_or("");
  result.lines = lines_of(result.bytes);
  return result;
}

// input as F05, the blocks asked for converted on a console that stays quiet.
Converted convert_frames(const std::string& input, Blocks blocks, std::int32_t frame) {
  platform::MemoryPlatform system;
  system.add_file("F05", input);
  Converted result = convert(system, "F05", blocks, frame);
  EXPECT_EQ(system.console(), "");
  return result;
}

TEST(XyzWriter, SymbolsAndTheDummyAtom) {
  platform::MemoryPlatform system;
  F05Builder f05 = structure({6, 17, 0, -3, 111, 110});
  for (int tag = 1; tag <= 6; ++tag) f05.atom("0.1000000000D+01", kZeroD, "-0.1000000000D+01", tag);
  system.add_file("F05", f05.terminator().str());
  const Converted out = convert(system);
  ASSERT_EQ(out.status, 0) << system.console();
  ASSERT_EQ(out.lines.size(), 8u);
  EXPECT_EQ(out.lines[0], "6");
  const char* symbols[] = {"C", "Cl", "X", "X", "X", "Ds"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out.lines[i + 2], std::string(symbols[i]) + " 0.529177 0.000000 -0.529177") << i;
  }
  EXPECT_EQ(out.bytes.find('\r'), std::string::npos);
  EXPECT_EQ(out.bytes.find('\0'), std::string::npos);
}

// 17 columns: 10^10 Å and -10^9 Å are where asterisks start.
TEST(XyzWriter, LargeValuesKeepTheirDigits) {
  platform::MemoryPlatform system;
  system.add_file("F05", structure({1, 1})
                             .atom("0.1800000000D+11", "-0.1800000000D+10", "0.2000000000D+11", 1)
                             .atom("-0.1900000000D+10", "0.1889726100D+04", "-0.1889726100D+03", 2)
                             .terminator()
                             .str());
  const Converted out = convert(system);
  ASSERT_EQ(out.status, 0) << system.console();
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[2], "H 9525189399.719238 -952518939.971924 " + std::string(17, '*'));
  EXPECT_EQ(out.lines[3], "H " + std::string(17, '*') + " 999.999945 -99.999995");
}

// No block: every mode but the traditional one gives the same reports of
// the search and of the reading from the last record, exit 1, and writes
// nothing, whether the old output may be written or only read; the
// traditional run writes its count line of 0 where the last record is
// blank.
TEST(XyzWriter, NoBlockGivesTheSameReportsInEveryModeAndWritesNothing) {
  struct Input {
    const char* name;
    std::string bytes;
    std::string reports;
  };
  const std::string kDnf = "*** Data Not Found ***\r\n";
  const std::string kRe = "*** Read Error ***\r\n";
  const Input inputs[] = {
      {"blank_last_record", " 1\n 2\n 3\n 4\n       8\n\n", kDnf},
      {"text_last_record", " 1\n 2\n 3\n 4\n       8\n END\n", kDnf + kRe + kDnf},
      {"atom_last_record", " 1\n 2\n 3\n 4\n       8\n" + std::string(64, ' ') + "1\n",
       kDnf + kDnf},
      {"empty", "", kDnf + kDnf},
  };
  struct Mode {
    const char* name;
    OutputForm form;
    Blocks blocks;
    std::int32_t frame;
  };
  const Mode modes[] = {
      {"traditional", OutputForm::fixed_columns, Blocks::first, 0},
      {"xyz", OutputForm::xyz, Blocks::first, 0},
      {"all", OutputForm::xyz, Blocks::all, 0},
      {"last", OutputForm::fixed_columns, Blocks::one, -1},
      {"frame1", OutputForm::xyz, Blocks::one, 1},
  };
  for (const Input& input : inputs) {
    for (const Mode& mode : modes) {
      for (const bool read_only : {false, true}) {
        const std::string where =
            std::string(input.name) + " " + mode.name + (read_only ? " read-only" : "");
        platform::MemoryPlatform system;
        system.add_file("F05", input.bytes);
        platform::MemoryFile old;
        old.bytes = "old\n";
        old.writable = !read_only;
        system.add_file("out", old);
        RunOptions options;
        options.form = mode.form;
        options.blocks = mode.blocks;
        options.frame = mode.frame;
        options.input = "F05";
        options.output = "out";
        options.program = "f05toxyz test";
        const int status = run_conversion(system, options);
        const bool count_line = std::string(mode.name) == "traditional" && input.reports == kDnf;
        if (count_line && read_only) {
          EXPECT_EQ(status, 2) << where;  // IO-30: the count line may not be written
          EXPECT_EQ(system.console().rfind(input.reports + "*ERR* IO-30 ", 0), 0u) << where;
        } else {
          EXPECT_EQ(status, 1) << where;
          EXPECT_EQ(system.console(), input.reports) << where;
        }
        EXPECT_EQ(system.contents("out"), count_line && !read_only ? "     0\r\n" : "old\n")
            << where;
        // Only the hint that no block was found, on one line.
        const std::string hint = system.error_console();
        EXPECT_EQ(hint.rfind("f05toxyz: F05: no coordinate block", 0), 0u) << where << hint;
        EXPECT_EQ(hint.find('\n'), hint.size() - 1) << where << hint;
      }
    }
  }
}

// The warning of tags out of order spells out 1, 2, ..., n as far as n
// needs it.
TEST(XyzWriter, TagWarningWritesOutTheTagsAsFarAsTheCountNeeds) {
  struct Case {
    std::vector<int> tags;
    std::string tagged;
  };
  const Case cases[] = {
      {{11}, "1"},
      {{1, 3}, "1, 2 in order"},
      {{1, 2, 4}, "1, 2, 3 in order"},
      {{1, 2, 3, 5}, "1, 2, ..., 4 in order"},
  };
  for (const Case& c : cases) {
    platform::MemoryPlatform system;
    F05Builder f05 = structure(std::vector<int>(c.tags.size(), 6));
    for (const int tag : c.tags) f05.atom("0.1000000000D+01", kZeroD, kZeroD, tag);
    system.add_file("F05", f05.terminator().str());
    const Converted out = convert(system);
    EXPECT_EQ(out.status, 0) << c.tagged;
    EXPECT_EQ(system.error_console(),
              "f05toxyz: warning: the coordinate block found at record 6 of F05 is not tagged " +
                  c.tagged + "; its first record may be damaged\n");
  }
}

// An existing output: as it was until the count line, then exactly the
// lines of the run.
TEST(XyzWriter, ExistingOutputIsKeptUntilTheCountLineThenReplaced) {
  const std::string old(5000, 'o');
  platform::MemoryPlatform failing;
  failing.add_file("F05", "");
  failing.add_file("out.xyz", old);
  EXPECT_EQ(convert(failing).status, 1);
  EXPECT_EQ(failing.contents("out.xyz"), old);

  platform::MemoryPlatform converting;
  converting.add_file(
      "F05", structure({8}).atom("0.1000000000D+01", kZeroD, kZeroD, 1).terminator().str());
  converting.add_file("out.xyz", old);
  const Converted out = convert(converting);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(
      out.bytes,
      "1\nProperties=species:S:1:pos:R:3 input=\"F05\" title=\" TITLE\" program=\"f05toxyz test\"\n"
      "O 0.529177 0.000000 0.000000\n");
}

TEST(XyzWriter, LongNameIsCutWithinTheRecord) {
  platform::MemoryPlatform system;
  const std::string name(3000, '"');  // each byte escaped to two
  system.add_file(name, structure({8}).atom(kZeroD, kZeroD, kZeroD, 1).terminator().str());
  const Converted out = convert(system, name);
  ASSERT_EQ(out.status, 0) << system.console();
  ASSERT_EQ(out.lines.size(), 3u);
  const std::string& comment = out.lines[1];
  EXPECT_LE(comment.size(), 1024u);
  EXPECT_GT(comment.size(), 1000u);
  const std::string tail = "\\\"...\" title=\" TITLE\" program=\"f05toxyz test\"";
  ASSERT_GE(comment.size(), tail.size());
  EXPECT_EQ(comment.substr(comment.size() - tail.size()), tail)
      << "cut inside an escape, or the program lost";
}

// --all on two blocks far apart (past many buffers): the input is
// positioned back for the second pass (to the first frame's block, or to
// the atomic numbers when the check's coordinates are kept). A positioning
// refused on the way back is a diagnostic before anything is written.
TEST(XyzWriter, FramesAreReadAgainByPositioningAndARefusalWritesNothing) {
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += std::string(78, '-') + "\n";
  const std::string block = F05Builder("\n")
                                .atom("0.1000000000D+01", kZeroD, "-0.1000000000D+01", 1)
                                .atom("0.2000000000D+01", kZeroD, "-0.2000000000D+01", 2)
                                .terminator()
                                .str();
  const std::string input =
      structure({6, 8}).str() + filler + block + filler + replaced_first_x(block) + filler;
  const auto run = [&](std::uint64_t failing_seek, std::uint64_t* seeks) {
    platform::MemoryPlatform memory;
    memory.add_file("F05", input);
    memory.add_file("out.xyz", "old\n");
    platform::testing::FaultInjection system(memory);
    if (failing_seek != 0)
      system.fail(platform::testing::Call::seek, failing_seek,
                  platform::testing::Fault::refused(5));
    RunOptions options;
    options.form = OutputForm::xyz;
    options.blocks = Blocks::all;
    options.input = "F05";
    options.output = "out.xyz";
    options.program = "f05toxyz test";
    Converted result;
    result.status = run_conversion(system, options);
    result.bytes = memory.contents("out.xyz").value_or("");
    result.lines = lines_of(memory.console());
    if (seeks != nullptr) *seeks = system.calls(platform::testing::Call::seek);
    return result;
  };
  std::uint64_t seeks = 0;
  const Converted good = run(0, &seeks);
  ASSERT_EQ(good.status, 0);
  EXPECT_EQ(good.bytes,
            "2\nProperties=species:S:1:pos:R:3 frame=1 of=2 input=\"F05\" title=\" TITLE\" "
            "program=\"f05toxyz test\"\n"
            "C 0.529177 0.000000 -0.529177\nO 1.058354 0.000000 -1.058354\n"
            "2\nProperties=species:S:1:pos:R:3 frame=2 of=2 input=\"F05\" title=\" TITLE\" "
            "program=\"f05toxyz test\"\n"
            "C 1.587532 0.000000 -0.529177\nO 1.058354 0.000000 -1.058354\n");
  // The last two positionings go back to the two frames.
  ASSERT_GE(seeks, 2u);
  const Converted refused = run(seeks - 1, nullptr);
  EXPECT_EQ(refused.status, 2);
  ASSERT_EQ(refused.lines.size(), 1u);
  EXPECT_EQ(refused.lines[0].rfind("*ERR* IO-09 file operation failed: positioning F05", 0), 0u)
      << refused.lines[0];
  EXPECT_EQ(refused.bytes, "old\n");
}

// Beyond the 1024 blocks whose starts are kept, --all searches for each
// block again from the one before, and --frame goes there the same way:
// 1,030 frames, each with its own x.
TEST(XyzWriter, MoreThan1024FramesAreAllWrittenAndEachCanBeAskedFor) {
  constexpr int kFrames = 1030;
  F05Builder f05 = structure({6, 8});
  for (int frame = 1; frame <= kFrames; ++frame) {
    f05.line(" STEP")
        .atom("0." + f05test::ten_digits(frame) + "D+10", kZeroD, kZeroD, 1)
        .atom(kZeroD, kZeroD, kZeroD, 2);
    f05.terminator();
  }
  const auto run = [&](Blocks blocks, std::int32_t frame) {
    return convert_frames(f05.str(), blocks, frame);
  };
  const Converted all = run(Blocks::all, 0);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(all.lines.size(), 4u * kFrames);
  std::set<std::string> first_atoms;
  for (int frame = 1; frame <= kFrames; ++frame) {
    const auto at = 4 * static_cast<std::size_t>(frame - 1);
    EXPECT_EQ(all.lines[at], "2") << frame;
    EXPECT_NE(all.lines[at + 1].find(" frame=" + std::to_string(frame) + " "), std::string::npos)
        << frame;
    first_atoms.insert(all.lines[at + 2]);
  }
  EXPECT_EQ(first_atoms.size(), static_cast<std::size_t>(kFrames)) << "a frame was written twice";
  for (const std::int32_t frame : {1025, 1030, -1, -2, -1029}) {
    const Converted one = run(Blocks::one, frame);
    ASSERT_EQ(one.status, 0) << frame;
    const int index = frame > 0 ? frame : kFrames + frame + 1;
    ASSERT_EQ(one.lines.size(), 4u) << frame;
    EXPECT_EQ(one.lines[2], all.lines[4 * static_cast<std::size_t>(index - 1) + 2]) << frame;
  }
}

// --all keeps the coordinates the check read, for as many frames from the
// first as its store holds (5,461 atoms), and reads the rest again: every
// frame is the block read alone, on both sides of where the store filled,
// before the 1024th frame (999 atoms each) and past it (5 atoms each).
TEST(XyzWriter, FramesKeptFromTheCheckAndFramesReadAgainAreTheBlocksAlone) {
  struct Case {
    int atoms;
    int frames;
    std::vector<std::int32_t> asked;  // --frame for each
  };
  const std::vector<Case> cases = {
      {999, 8, {1, 5, 6, 7, 8}},
      {5, 1100, {1, 1024, 1025, 1092, 1093, 1094, 1100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.atoms) + " atoms");
    F05Builder f05 = structure(std::vector<int>(static_cast<std::size_t>(c.atoms), 6));
    for (int frame = 1; frame <= c.frames; ++frame) {
      f05.line(" STEP");
      for (int atom = 1; atom <= c.atoms; ++atom) {
        f05.atom("0." + f05test::ten_digits(frame * 1000LL + atom) + "D+01", kZeroD,
                 "-0." + f05test::ten_digits(atom) + "D+00", atom);
      }
      f05.terminator();
    }
    const std::string input = f05.str();
    const auto run = [&](Blocks blocks, std::int32_t frame) {
      return convert_frames(input, blocks, frame);
    };
    const Converted all = run(Blocks::all, 0);
    ASSERT_EQ(all.status, 0);
    const auto per_frame = static_cast<std::size_t>(c.atoms) + 2;
    ASSERT_EQ(all.lines.size(), per_frame * static_cast<std::size_t>(c.frames));
    for (const std::int32_t frame : c.asked) {
      const Converted one = run(Blocks::one, frame);
      ASSERT_EQ(one.status, 0) << frame;
      ASSERT_EQ(one.lines.size(), per_frame) << frame;
      const auto at = per_frame * static_cast<std::size_t>(frame - 1);
      for (std::size_t line = 2; line < per_frame; ++line) {
        ASSERT_EQ(all.lines[at + line], one.lines[line]) << "frame " << frame << ", line " << line;
      }
    }
  }
}

// A read refused while searching for a later block is a data problem:
// the search's reports, exit 1, the old output kept. Each read of the run
// is refused in turn; the search for block 2 lies among them.
TEST(XyzWriter, ARefusedReadWhileSearchingForALaterBlockWritesNothing) {
  std::string filler;
  for (int i = 0; i < 3000; ++i) filler += std::string(78, '-') + "\n";
  const std::string block = F05Builder("\n")
                                .atom("0.1000000000D+01", kZeroD, "-0.1000000000D+01", 1)
                                .atom("0.2000000000D+01", kZeroD, "-0.2000000000D+01", 2)
                                .terminator()
                                .str();
  const std::string input = structure({6, 8}).str() + block + filler + block + filler;
  // Refuses the given read (0: none); gives the status, and the number of
  // reads the run made.
  const auto run = [&](std::uint64_t refused, std::string& console, std::string& output) {
    platform::MemoryPlatform memory;
    memory.add_file("F05", input);
    memory.add_file("out.xyz", "old\n");
    platform::testing::FaultInjection system(memory);
    if (refused != 0)
      system.fail(platform::testing::Call::read, refused, platform::testing::Fault::refused(5));
    RunOptions options;
    options.form = OutputForm::xyz;
    options.blocks = Blocks::one;
    options.frame = -1;
    options.input = "F05";
    options.output = "out.xyz";
    options.program = "f05toxyz test";
    const int status = run_conversion(system, options);
    console = memory.console();
    output = memory.contents("out.xyz").value_or("");
    return std::pair{status, system.calls(platform::testing::Call::read)};
  };
  std::string console, output;
  const auto [good, reads] = run(0, console, output);
  ASSERT_EQ(good, 0);
  ASSERT_GT(reads, 2u);
  std::size_t searches_refused = 0;
  for (std::uint64_t read = 1; read <= reads; ++read) {
    const int status = run(read, console, output).first;
    EXPECT_NE(status, 0) << "read " << read;
    EXPECT_EQ(output, "old\n") << "read " << read;
    // A read refused in the first search is followed by the reports of
    // the traditional reading from the last record; in a later search it
    // is the only report.
    const std::string reports = "*** Read Error ***\r\n*** Data Not Found ***\r\n";
    if (status == 1) {
      EXPECT_EQ(console.rfind(reports, 0), 0u) << "read " << read << "\n" << console;
      if (console == reports) ++searches_refused;
    }
  }
  EXPECT_GT(searches_refused, 0u);
}

}  // namespace
}  // namespace conversion
