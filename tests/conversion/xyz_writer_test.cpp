// The XYZ form in memory: symbols and the dummy X, fields wide enough for
// every value below 10^9 Å, a count of 0, and a comment line that stays
// one record however long the input's name.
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

Converted convert(platform::MemoryPlatform& system, const std::string& input_name = "F05") {
  RunOptions options;
  options.form = OutputForm::xyz;
  options.input = input_name;
  options.output = "out.xyz";
  options.program = "f05toxyz test";
  Converted result;
  result.status = run_conversion(system, options);
  result.bytes = system.contents("out.xyz").value_or("");
  result.lines = lines_of(result.bytes);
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

TEST(XyzWriter, NoAtomsIsTheCountAndTheComment) {
  platform::MemoryPlatform system;
  system.add_file("F05", "a\nb\nc\nd\n       8\n\n");
  const Converted out = convert(system);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(
      out.bytes,
      "0\nProperties=species:S:1:pos:R:3 input=\"F05\" title=\"a\" program=\"f05toxyz test\"\n");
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

// --all on two blocks far apart (past many buffers): the frames are read
// again by going straight back to each block. A positioning refused on the
// way back to the first frame is a diagnostic before anything is written.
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

}  // namespace
}  // namespace conversion
