// The README's annotated example is what the converter really does: its
// input, converted, gives exactly the output shown beside it, in both
// forms; its recipes run as they stand, and its picture is what its recipe
// makes; every link leads to a file and a heading that are there.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace f05test::cli {
namespace {

namespace fs = std::filesystem;

// The first ```text block after the given heading, its lines ended in CR LF.
std::string text_block_after(const std::string& readme, const std::string& heading,
                             const char* line_end) {
  const std::size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  const std::string fence = "```text\n";
  const std::size_t start = readme.find(fence, at);
  if (start == std::string::npos) return {};
  const std::size_t body = start + fence.size();
  const std::size_t end = readme.find("```\n", body);
  std::string result;
  for (const std::string& line : lines_of(readme.substr(body, end - body)))
    result += line + line_end;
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
  const ChildResult outcome = run_command({kConverter}, shell_options(dir.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(dir / "F05quelt.xyz"), output);
}

TEST(Readme, XyzExampleConvertsAsShown) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string input = text_block_after(readme, "## The input file F05", "\r\n");
  const std::string output = text_block_after(readme, "## Standard XYZ and pipes: `--xyz`", "\n");
  ASSERT_FALSE(output.empty());

  TempDir dir;
  write_file(dir / "F05", input);
  const ChildResult outcome =
      run_command({kConverter, "--xyz", "F05", "out.xyz"}, shell_options(dir.path()));
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(read_file(dir / "out.xyz"), output);
}

// The n-th ```sh block after the heading (0: the first), as it stands.
std::string sh_block_after(const std::string& readme, const std::string& heading, int n = 0) {
  std::size_t at = readme.find(heading);
  if (at == std::string::npos) return {};
  const std::string fence = "```sh\n";
  for (int i = 0; i <= n; ++i) {
    at = readme.find(fence, at);
    if (at == std::string::npos) return {};
    at += fence.size();
  }
  return readme.substr(at, readme.find("```\n", at) - at);
}

// Runs a README recipe with /bin/sh in dir, f05toxyz found on PATH.
ChildResult run_recipe(const std::string& dir, const std::string& recipe) {
  const char* path = std::getenv("PATH");
  const std::string search = fs::path(kConverter).parent_path().string() + ":" +
                             (path != nullptr ? path : "/usr/bin:/bin");
  return run_command({"/bin/sh", "-ec", recipe}, shell_options(dir, {{"PATH", search}}));
}

// The picture beside the example is what the README's recipe makes of it
// (Open Babel's drawing of the same atoms gives the same bytes each time).
TEST(Readme, PictureIsRemadeByItsRecipe) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string recipe = sh_block_after(readme, "![The shipped example");
  ASSERT_NE(recipe.find("obabel -ixyz -osvg"), std::string::npos) << recipe;
  ASSERT_NE(recipe.find("examples/F05.svg"), std::string::npos) << recipe;

  TempDir dir;
  fs::create_directory(dir / "examples");
  write_file(dir / "examples" / "F05", example_input());
  const ChildResult made = run_recipe(dir.path(), recipe);
  ASSERT_EQ(made.exit_status, 0) << made.output << made.errors;
  const std::string picture = read_file(dir / "examples" / "F05.svg");
  EXPECT_NE(picture.find("<svg"), std::string::npos);
  EXPECT_EQ(picture, read_file(kSourceDir / "examples" / "F05.svg"))
      << "examples/F05.svg is stale: run the README's recipe in the top directory";
}

TEST(Readme, PipeRecipesRunAsTheyStand) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string recipes = sh_block_after(readme, "## Standard XYZ and pipes: `--xyz`");
  ASSERT_NE(recipes.find("obabel -ixyz -osmi"), std::string::npos) << recipes;
  ASSERT_NE(recipes.find("| f05toxyz --xyz - water.xyz"), std::string::npos) << recipes;

  TempDir dir;
  write_file(dir / "F05", example_input());
  const ChildResult zipped =
      run_command({"/bin/sh", "-c", "gzip -c F05 > F05.gz"}, shell_options(dir.path()));
  ASSERT_EQ(zipped.exit_status, 0);
  const ChildResult ran = run_recipe(dir.path(), recipes);
  EXPECT_EQ(ran.exit_status, 0) << ran.errors;
  // The SMILES alone on its line, as the recipe's comment says.
  EXPECT_EQ(ran.output.rfind("c1(ccccc1)Cl\n", 0), 0u) << ran.output;
  EXPECT_NE(ran.output.find(example_output()), std::string::npos) << ran.output;
  const std::vector<std::string> xyz = lines_of(read_file(dir / "water.xyz"));
  ASSERT_GT(xyz.size(), 2u);
  EXPECT_EQ(xyz[0], "12");
  EXPECT_NE(xyz[1].find("input=\"standard input\""), std::string::npos) << xyz[1];
}

// The recipes for several blocks, on the example (one block): every form
// gives the same atoms; --all a frame that says so.
// The recipes on an optimisation of three steps, each the example's block.
TEST(Readme, SeveralBlocksRecipesRunAsTheyStand) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string recipes =
      sh_block_after(readme, "## Several coordinate blocks: `--all`, `--frame` and `--last`");
  ASSERT_NE(recipes.find("--xyz --all F05 steps.xyz"), std::string::npos) << recipes;
  const std::string example = example_input();
  const std::size_t start = example.find("    0.0000000000D+00    0.2626719313D+01");
  const std::size_t end = example.find(" END OF GEOMETRY");
  ASSERT_LT(start, end);
  const std::string block = example.substr(start, end - start);
  TempDir dir;
  write_file(dir / "F05", example.substr(0, end) + " STEP 2\r\n" + block + " STEP 3\r\n" + block +
                              example.substr(end));
  const ChildResult ran = run_recipe(dir.path(), recipes);
  EXPECT_EQ(ran.exit_status, 0) << ran.errors;
  EXPECT_EQ(ran.output + ran.errors, "");
  const std::vector<std::string> steps = lines_of(read_file(dir / "steps.xyz"));
  ASSERT_EQ(steps.size(), 3 * 14u);
  // --last and --frame say which block they took, of how many.
  const struct {
    const char* name;
    const char* frame;
  } alone_files[] = {{"last.xyz", " frame=3 of=3 "}, {"before.xyz", " frame=2 of=3 "}};
  for (const auto& file : alone_files) {
    const std::vector<std::string> alone = lines_of(read_file(dir / file.name));
    ASSERT_EQ(alone.size(), 14u) << file.name;
    EXPECT_NE(alone[1].find(file.frame), std::string::npos) << alone[1];
    for (std::size_t i = 2; i < alone.size(); ++i) EXPECT_EQ(steps[i], alone[i]) << file.name;
  }
  EXPECT_NE(steps[29].find(" frame=3 "), std::string::npos) << steps[29];
  EXPECT_EQ(read_file(dir / "F05quelt.xyz"), example_output());
}

// The manual page's examples of the two output forms are the water example
// of the README converted: every atom line, under the count it shows.
std::string manual_block_after(const std::string& page, const std::string& text) {
  const std::size_t at = page.find(text);
  if (at == std::string::npos) return {};
  const std::size_t start = page.find(".nf\n", at);
  if (start == std::string::npos) return {};
  const std::size_t body = start + 4;
  std::string block = page.substr(body, page.find(".fi\n", body) - body);
  for (std::size_t minus; (minus = block.find("\\-")) != std::string::npos;) block.erase(minus, 1);
  return block;
}

TEST(ManualPage, OutputExamplesAreTheReadmeExampleConverted) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string page = read_file(kSourceDir / "doc" / "f05toxyz.1");
  TempDir dir;
  write_file(dir / "F05", text_block_after(readme, "## The input file F05", "\r\n"));
  const ChildResult fixed = run_command({kConverter, "F05", "-"}, shell_options(dir.path()));
  ASSERT_EQ(fixed.exit_status, 0) << fixed.errors;
  std::string fixed_lines;
  for (const std::string& line : lines_of(fixed.output))
    fixed_lines += line.substr(0, line.find('\r')) + "\n";
  EXPECT_EQ(manual_block_after(page, "gets a count line"), fixed_lines);
  const ChildResult xyz = run_command({kConverter, "--xyz", "F05", "-"}, shell_options(dir.path()));
  ASSERT_EQ(xyz.exit_status, 0) << xyz.errors;
  EXPECT_EQ(manual_block_after(page, "one such frame follows another"), xyz.output);
}

// The recipes for many runs into one file, on two run directories: a
// frame each, named by its directory, in order.
TEST(Readme, ManyRunsRecipesRunAsTheyStand) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::string recipes = sh_block_after(readme, "## Many runs into one file: `-o`");
  ASSERT_NE(recipes.find("-o converged.xyz run*/"), std::string::npos) << recipes;
  TempDir dir;
  for (const char* run : {"run017", "run018"}) {
    fs::create_directory(dir / run);
    write_file(dir / run / "F05", example_input());
  }
  const ChildResult ran = run_recipe(dir.path(), recipes);
  EXPECT_EQ(ran.exit_status, 0) << ran.errors;
  EXPECT_EQ(ran.output + ran.errors, "");
  for (const char* file : {"converged.xyz", "steps.xyz", "good.xyz"}) {
    const std::vector<std::string> lines = lines_of(read_file(dir / file));
    ASSERT_EQ(lines.size(), 28u) << file;
    EXPECT_NE(lines[1].find(" index=1 input=\"run017/F05\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[15].find(" index=2 input=\"run018/F05\""), std::string::npos) << lines[15];
  }
}

// The GitHub anchor of a heading: letters and digits in lower case, a
// blank as '-', '-' and '_' kept, every other ASCII character dropped.
std::string anchor_of(std::string_view heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || std::isalnum(b) != 0) {
      anchor += static_cast<char>(std::tolower(b));
    } else if (c == ' ') {
      anchor += '-';
    } else if (c == '-' || c == '_') {
      anchor += c;
    }
  }
  return anchor;
}

// The anchors of a Markdown file's headings (outside code blocks).
std::set<std::string> anchors_in(const std::string& text) {
  std::set<std::string> anchors;
  bool code = false;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("```")) code = !code;
    if (code || !line.starts_with("#")) continue;
    const std::size_t text_at = line.find_first_not_of('#');
    if (text_at == std::string::npos || line[text_at] != ' ') continue;
    anchors.insert(anchor_of(line.substr(text_at + 1)));
  }
  return anchors;
}

// Every link of the README and of the pages under doc/ that stays in the
// tree leads to a file that is there, and an anchor to a heading of its
// page; the README links every page.
TEST(Readme, LinksLeadToFilesAndHeadingsThatAreThere) {
  std::vector<fs::path> pages = {kSourceDir / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSourceDir / "doc")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  ASSERT_GT(pages.size(), 1u) << "no pages under doc/";
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::regex link(R"(\]\(([^)\s]*)\))");
  for (const fs::path& page : pages) {
    if (page.filename() != "README.md") {
      EXPECT_NE(readme.find("](doc/" + page.filename().string() + ")"), std::string::npos)
          << "the README does not link " << page.filename();
    }
    const std::string text = read_file(page);
    std::size_t links = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") != std::string::npos) continue;
      ++links;
      const std::size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path linked = file.empty() ? page : (page.parent_path() / file).lexically_normal();
      EXPECT_TRUE(fs::exists(linked)) << page.filename() << " links " << target;
      if (hash != std::string::npos && fs::exists(linked)) {
        EXPECT_TRUE(anchors_in(read_file(linked)).contains(target.substr(hash + 1)))
            << page.filename() << " links " << target << ", a heading that is not there";
      }
    }
    EXPECT_GT(links, 0u) << page.filename() << " links nothing";
  }
}

}  // namespace
}  // namespace f05test::cli
