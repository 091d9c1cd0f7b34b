// A whole run on an input that is rewritten in place while the run reads
// it, between the search for the coordinate block and the skip to it: the
// skip must read the records again and not trust where the search saw
// the block.
#include <gtest/gtest.h>

#include <string>

#include "conversion/run.h"
#include "fault_injection.h"
#include "f05_builder.h"
#include "memory_platform.h"

namespace {

using platform::testing::Call;

// The small molecule behind 2000 other records of 80 bytes: the block
// lies beyond the first block and beyond one larger read after it. The
// other records are coordinate records with E exponents and tag 2: the
// search passes over them, the coordinate reader would take them.
std::string input_with(const std::string& first, int others_count = 2000) {
  const std::string small = f05test::small_input();
  const std::size_t block = small.find(" CARTESIAN");
  const std::size_t header_end = small.find("\r\n") + 2;
  const std::string others = f05test::F05Builder().others(others_count).str();
  return first + "\r\n" + small.substr(header_end, block - header_end) + others +
         small.substr(block);
}

struct Outcome {
  int status;
  std::string console;
  std::string output;
};

Outcome convert(const std::string& input, const std::string* rewritten) {
  platform::MemoryPlatform memory;
  memory.add_file("F05", input);
  platform::testing::FaultInjection system(memory);
  // The first positioning of the run is the rewind after the search.
  if (rewritten != nullptr)
    system.before(Call::seek, 1, [&] { memory.rewrite_file("F05", *rewritten); });
  Outcome run;
  run.status = conversion::run_conversion(system);
  run.console = memory.console();
  run.output = memory.contents("F05quelt.xyz").value_or("<none>");
  return run;
}

TEST(ChangingInput, UnchangedLargeInputConverts) {
  const Outcome run = convert(input_with(" SMALL TEST MOLECULE"), nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.output, f05test::kSmallOutput);
}

TEST(ChangingInput, InputRewrittenBetweenThePassesIsReadAgain) {
  // The same size: the first record 80 bytes longer, one other record
  // fewer. Counted again, the skip passes over the first coordinate
  // record: two atoms, the second and the third. Placed
  // where the search saw the block, it would land on the first and give
  // all three.
  const std::string before = input_with(" SMALL TEST MOLECULE");
  const std::string after = input_with(" SMALL TEST MOLECULE" + std::string(80, '.'), 1999);
  ASSERT_EQ(after.size(), before.size());
  const Outcome run = convert(before, &after);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.output,
            "     2\r\n"
            "     1 C       1.058354    0.529177    0.000000\r\n"
            "     2 H       0.000000   -1.058354    0.529177\r\n");
}

}  // namespace
