// The shell scripts build their F05 inputs (the counted instructions, the
// large benchmark input) with tests/support/input/f05_builder.sh; those
// bytes are the C++ builder's, which the benchmarks use.
// POSIX only: runs the builder with bash.
#include <gtest/gtest.h>

#include <string>

#include "f05_builder.h"
#include "test_support.h"

namespace f05test {
namespace {

// Standard output of the commands, run with the shell builder sourced.
std::string from_shell(const std::string& commands) {
  const std::string builder = (kSourceDir / "tests/support/input/f05_builder.sh").string();
  const ChildResult shell =
      run_command({"/bin/bash", "-c", "source \"$0\" && " + commands, builder});
  EXPECT_TRUE(shell.exited());
  EXPECT_EQ(shell.exit_status, 0) << commands;
  return shell.output;
}

TEST(ShellBuilder, CarbonInputHasTheBytesOfTheCppOne) {
  // One record of atomic numbers, a full one, one more, the benchmarks' size.
  for (int atoms : {1, 8, 9, 999}) {
    EXPECT_EQ(from_shell("f05_carbon_input " + std::to_string(atoms)), carbon_input(atoms))
        << atoms;
  }
}

TEST(ShellBuilder, OtherRecordsHaveTheBytesOfTheCppOnes) {
  // None, one, and past the shell's batch of 8192.
  for (int count : {0, 1, 8193}) {
    EXPECT_EQ(from_shell("f05_others " + std::to_string(count)), F05Builder().others(count).str())
        << count;
  }
}

TEST(ShellBuilder, RecordsHaveTheBytesOfTheCppOnes) {
  EXPECT_EQ(
      from_shell("f05_headers; f05_atomic_numbers 8 1 1; f05_atom 0.1D+01 -0.2D+01 0.3D-01 -7; "
                 "f05_terminator"),
      F05Builder()
          .headers()
          .atomic_numbers({8, 1, 1})
          .atom("0.1D+01", "-0.2D+01", "0.3D-01", -7)
          .terminator()
          .str());
}

}  // namespace
}  // namespace f05test
