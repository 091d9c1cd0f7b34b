// The README's annotated example is what the converter really does: its
// input, converted, gives exactly the output shown beside it.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using f05test::ChildOptions;
using f05test::ChildResult;
using f05test::example_input;
using f05test::example_output;
using f05test::read_file;
using f05test::run_command;
using f05test::shell_options;
using f05test::TempDir;
using f05test::write_file;

const std::string kBinary = F05TOXYZ_BINARY;
const fs::path kSourceDir = F05_SOURCE_DIR;
using f05test::lines_of;

// The first ```text block after the given heading, its lines ended in CR LF.
std::string text_block_after(const std::string& readme, const std::string& heading, const char* line_end) {
  const std::size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  const std::string fence = "```text\n";
  const std::size_t start = readme.find(fence, at);
  if (start == std::string::npos) return {};
  const std::size_t body = start + fence.size();
  const std::size_t end = readme.find("```\n", body);
  std::string result;
  for (const std::string& line : lines_of(readme.substr(body, end - body))) result += line + line_end;
  return result;
}

TEST(Readme, ExampleConvertsAsShown) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string input = text_block_after(readme, "## The input file F05", "\r\n");
  const std::string output = text_block_after(readme, "## The output file F05quelt.xyz", "\r\n");
  ASSERT_FALSE(input.empty());
  ASSERT_FALSE(output.empty());

  TempDir dir;
  write_file(dir / "F05", input);
  const ChildResult outcome = run_command({kBinary}, shell_options(dir.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(dir / "F05quelt.xyz"), output);
}

}  // namespace
}  // namespace cli_test
