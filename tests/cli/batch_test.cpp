// The batch recipes: many structure directories converted at once, on one
// machine (convert-all.sh) and one per Slurm array task (slurm-array.sh),
// the failed ones found from the exit statuses.
// POSIX only: starts the installed converter and shell scripts with fork and exec.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace f05test::cli {
namespace {

namespace fs = std::filesystem;

// Both recipes are run from the source tree, not from a copy, so a change to either script is what
// these tests see at once.
const fs::path kConvertAll = kSourceDir / "examples" / "batch" / "convert-all.sh";
const fs::path kSlurmArray = kSourceDir / "examples" / "batch" / "slurm-array.sh";

// Letters in the first coordinate field: "*** Read Error ***", exit 1.
std::string unreadable_coordinates() {
  // The replacement is as wide as the text it replaces: three letters take the place of three
  // zeros, so every later field of the record stays in its columns and only this number is
  // unreadable. The second coordinate is part of the search text to tell this record from others
  // that hold a zero.
  return replaced(example_input(), "    0.0000000000D+00    0.2626719313D+01",
                  "    0.00000abc00D+00    0.2626719313D+01");
}

// Letters where the first atomic number stands: a diagnostic, exit 2.
std::string unreadable_atomic_number() {
  // The letter takes the place of one blank, so the first field still ends in the same column and
  // the second atomic number does not move.
  return replaced(example_input(), "       6         6", "      C6         6");
}

// The example's block ended after atom 10: atoms 11 and 12 keep their
// atomic numbers, so the conversion warns that the block may be cut short.
std::string cut_short_block() {
  // The CR LF of each record is removed with it. Leaving one behind would put a blank record in
  // the block, which is a different case from a block that ends early.
  return replaced(example_input(),
                  "   -0.4042280550D+01   -0.2333811764D+01   -0.5750749337D-01   11\r\n"
                  "   -0.4042280550D+01    0.2333811764D+01   -0.1041837286D+00   12\r\n",
                  "");
}

// No coordinate block and a blank last record: the traditional run writes
// its count line of 0 and exits 1.
std::string without_block() {
  // Only the letter is overwritten, so 0.2626719313D+01 becomes 0.2626719313E+01 and no column
  // shifts. Each search starts again from the beginning; the loop ends because a changed exponent
  // no longer matches.
  std::string text = example_input();
  for (const char* exponent : {"D+", "D-"}) {
    for (std::size_t at; (at = text.find(exponent)) != std::string::npos;) text[at] = 'E';
  }
  return text + "\r\n";
}

// The four leading blanks are the indent of converter messages below their directory's line. One
// test compares the whole output with this text, so blanks and the final line end count.
const std::string kCutShortWarning =
    "    f05toxyz: warning: record 6 of F05 holds an atomic number after the field of atom 10; the "
    "coordinate "
    "block may be cut short\n";

// Variables that would send every conversion to one file; the recipes
// must not let them through.
const std::vector<std::pair<std::string, std::string>> kStrayRedirections = {
    {"F05", "/nonexistent/F05"}, {"f05QUELT.XYZ", "/nonexistent/out.xyz"}};

// The structures of one batch, each in a directory of its own.
class Batch : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from these five
  // directories without any output. Three convert and two fail, with the different statuses 1 and
  // 2; expected counts such as "3 converted, 2 failed" rest on this set.
  void SetUp() override {
    // The blank catches a script that splits names at spaces, the leading dash one that hands a
    // name on where it is read as an option.
    for (const char* name : {"plain", "with blank", "-leading dash"}) add(name, example_input());
    add("faulty", unreadable_coordinates());
    add("diagnostic", unreadable_atomic_number());
  }

  void add(const std::string& name, const std::string& input) {
    fs::create_directories(root_ / name);
    write_file(root_ / name / "F05", input);
  }

  // Existence is asserted first so that a missing output is reported under its directory's name.
  // The assertion leaves only this helper: later names go unchecked, but the calling test
  // continues.
  void expect_converted(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      ASSERT_TRUE(fs::exists(root_ / name / "F05quelt.xyz")) << name;
      EXPECT_EQ(read_file(root_ / name / "F05quelt.xyz"), example_output()) << name;
    }
  }

  // A failed conversion leaves no empty output of its own behind.
  void expect_failed_without_output(const char* output = "F05quelt.xyz") {
    // Holds only while neither directory had such a file before the run; a test that plants an
    // older output has to check the files itself.
    for (const char* name : {"faulty", "diagnostic"}) {
      EXPECT_FALSE(fs::exists(root_ / name / output)) << name;
    }
  }

  // The standard XYZ form beside each F05, as the converter writes it.
  void expect_converted_to_xyz(const std::vector<std::string>& names,
                               const std::vector<std::string>& options = {"--xyz"}) {
    // The expected bytes come from running the converter directly with the same options, in a
    // directory apart from the batch, with "-" sending the result to standard output. No stored
    // file is needed for each set of options.
    TempDir reference;
    write_file(reference / "F05", example_input());
    std::vector<std::string> argv = {kConverter};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"F05", "-"});
    const ChildResult expected = run_command(argv, shell_options(reference.path()));
    // Stops here if the direct run failed, as its output would be no measure for the others.
    ASSERT_EQ(expected.exit_status, 0);
    for (const auto& name : names) {
      EXPECT_EQ(read_file(root_ / name / "F05.xyz"), expected.output) << name;
      // The XYZ form must replace the traditional output, not come in addition to it. A test that
      // ran the traditional conversion in these directories has to remove its files before calling
      // this.
      EXPECT_FALSE(fs::exists(root_ / name / "F05quelt.xyz")) << name;
    }
  }

  // Relative names in the arguments are resolved against the given directory; tests that pass
  // absolute paths leave it empty.
  ChildResult convert_all(const std::vector<std::string>& arguments, const std::string& directory) {
    ChildOptions options = shell_options(directory, kStrayRedirections);
    options.environment.emplace_back("F05TOXYZ", kConverter);
    // With four jobs the conversions may finish in any order, so the tests that compare lists also
    // show that the report does not depend on which one ends first.
    options.environment.emplace_back("JOBS", "4");
    std::vector<std::string> argv = {kConvertAll.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, options);
  }

  TempDir root_;
};

std::vector<std::string> failure_lines(const std::string& out) {
  std::vector<std::string> result;
  for (const auto& line : lines_of(out)) {
    // Searching backwards from position 0 can match only at the start of the line, so indented
    // converter messages that contain the word are not taken.
    if (line.rfind("FAILED", 0) == 0) result.push_back(line);
  }
  return result;
}

TEST_F(Batch, EachDirectoryNamedOnTheCommandLine) {
  // The name with the single dash comes first on purpose: it must be taken as a directory although
  // options are accepted in that place.
  const ChildResult outcome =
      convert_all({"-leading dash", "with blank", "plain", "faulty", "diagnostic"}, root_.path());

  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  // Expected in order of name, not of the arguments: "faulty" was given before "diagnostic".
  EXPECT_EQ(failure_lines(outcome.output),
            (std::vector<std::string>{"FAILED (exit 2): diagnostic", "FAILED (exit 1): faulty"}))
      << outcome.output;
  // Both messages belong to the one faulty structure and must stay together, not be mixed with
  // lines from conversions running beside it.
  EXPECT_NE(outcome.output.find("    *** Read Error ***\n    *** Data Not Found ***\n"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("    *ERR* IO-07 "), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("3 converted, 2 failed\n"), std::string::npos) << outcome.output;
  expect_converted({"plain", "with blank", "-leading dash"});
  expect_failed_without_output();
}

TEST_F(Batch, EveryDirectoryBelowOneRoot) {
  // The root is absolute, so the names in the report are full paths, unlike those of directories
  // named on the command line.
  const ChildResult outcome = convert_all({root_.path()}, {});

  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  const std::string root = root_.path();
  EXPECT_EQ(failure_lines(outcome.output),
            (std::vector<std::string>{"FAILED (exit 2): " + root + "/diagnostic",
                                      "FAILED (exit 1): " + root + "/faulty"}))
      << outcome.output;
  expect_converted({"plain", "with blank", "-leading dash"});
  expect_failed_without_output();
}

// Options before the directories go to the converter: --xyz writes F05.xyz.
TEST_F(Batch, StandardXyzBesideEachF05) {
  const ChildResult outcome = convert_all({"--xyz", "--last", root_.path()}, {});
  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  EXPECT_NE(outcome.output.find("3 converted, 2 failed\n"), std::string::npos) << outcome.output;
  // The same options go to the reference run, so both sides are produced alike.
  expect_converted_to_xyz({"plain", "with blank", "-leading dash"}, {"--xyz", "--last"});
  expect_failed_without_output("F05.xyz");
  expect_failed_without_output("F05quelt.xyz");

  // "--" ends the options: a directory may then be named like one.
  add("--xyz", example_input());
  // The first "--xyz" is the option, the second the directory. Only that one is converted, so the
  // faulty neighbours do not affect the status of 0.
  const ChildResult named = convert_all({"--xyz", "--", "--xyz"}, root_.path());
  EXPECT_EQ(named.exit_status, 0) << named.output << named.errors;
  expect_converted_to_xyz({"--xyz"});
}

// An older output of a structure that now fails is left as it was.
TEST_F(Batch, FailureKeepsAnOlderOutput) {
  write_file(root_ / "faulty" / "F05quelt.xyz", "older\r\n");
  write_file(root_ / "diagnostic" / "F05.xyz", "");
  // The two runs cover both output names. Here "faulty" has an older file to keep and "diagnostic"
  // has none; in the XYZ run below it is the other way round.
  convert_all({"faulty", "diagnostic"}, root_.path());
  const ChildResult xyz = convert_all({"--xyz", "faulty", "diagnostic"}, root_.path());
  EXPECT_EQ(xyz.exit_status, 1) << xyz.output << xyz.errors;
  EXPECT_EQ(read_file(root_ / "faulty" / "F05quelt.xyz"), "older\r\n");
  EXPECT_FALSE(fs::exists(root_ / "faulty" / "F05.xyz"));
  // Being empty is not reason enough for removal: the file was there before the run.
  EXPECT_TRUE(fs::exists(root_ / "diagnostic" / "F05.xyz")) << "an older empty file is kept too";
  EXPECT_FALSE(fs::exists(root_ / "diagnostic" / "F05quelt.xyz"));
}

// A conversion with warnings succeeds, and shows them under its directory;
// the summary counts it. A failed run's count line of 0 goes like an
// empty output.
TEST_F(Batch, WarningsAreShownUnderTheirDirectoryAndCounted) {
  add("warned", cut_short_block());
  add("no block", without_block());
  const ChildResult outcome = convert_all({"plain", "warned", "no block", "faulty"}, root_.path());
  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  EXPECT_NE(outcome.output.find("WARNING: warned\n" + kCutShortWarning), std::string::npos)
      << outcome.output;
  // No "Read Error" line stands between the two, unlike for the faulty coordinates: nothing was
  // unreadable, there was just no block.
  EXPECT_NE(outcome.output.find("FAILED (exit 1): no block\n    *** Data Not Found ***\n"),
            std::string::npos)
      << outcome.output;
  // The leading line end ties the count to the start of a line, so that "12 converted" would not
  // pass for 2. The two are "plain" and "warned".
  EXPECT_NE(outcome.output.find("\n2 converted (1 with warnings), 2 failed\n"), std::string::npos)
      << outcome.output;
  // One count line and the 10 atoms left in the block.
  EXPECT_EQ(lines_of(read_file(root_ / "warned" / "F05quelt.xyz")).size(), 11u);
  EXPECT_FALSE(fs::exists(root_ / "no block" / "F05quelt.xyz"))
      << "the count line of 0 is no output";

  // The "-1" is the value of --frame and must not be taken for a directory; the count of 2 below
  // shows that it was not.
  const ChildResult good = convert_all({"--xyz", "--frame", "-1", "plain", "warned"}, root_.path());
  EXPECT_EQ(good.exit_status, 0) << good.output << good.errors;
  // Compared whole: a structure converted without warnings, here "plain", adds no line of its own.
  EXPECT_EQ(good.output,
            "WARNING: warned\n" + kCutShortWarning + "2 converted (1 with warnings), 0 failed\n");
  // One line more than the traditional output: count, comment line, then 10 atoms.
  EXPECT_EQ(lines_of(read_file(root_ / "warned" / "F05.xyz")).size(), 12u);
}

TEST_F(Batch, AllGoodGivesStatus0) {
  const ChildResult outcome = convert_all({"plain", "with blank", "-leading dash"}, root_.path());
  EXPECT_EQ(outcome.exit_status, 0) << outcome.output << outcome.errors;
  EXPECT_EQ(failure_lines(outcome.output), std::vector<std::string>{});
  EXPECT_NE(outcome.output.find("3 converted, 0 failed\n"), std::string::npos) << outcome.output;
  expect_converted({"plain", "with blank", "-leading dash"});
}

TEST_F(Batch, NothingToConvertOrNoArgumentIsAFailure) {
  TempDir empty;
  const ChildResult nothing = convert_all({empty.path()}, {});
  EXPECT_EQ(nothing.exit_status, 1);
  EXPECT_NE(nothing.errors.find("no file F05 found"), std::string::npos) << nothing.errors;

  // A call without arguments gives 2, apart from the 1 of a batch that found nothing or had
  // failures.
  const ChildResult usage = convert_all({}, {});
  EXPECT_EQ(usage.exit_status, 2);
  EXPECT_NE(usage.errors.find("usage:"), std::string::npos) << usage.errors;
}

TEST_F(Batch, TakesAnF05ThatLinksToAFileAndPassesOverOneThatLinksToNothing) {
  TempDir elsewhere;
  write_file(elsewhere / "water.f05", example_input());
  fs::create_directories(root_ / "linked");
  fs::create_symlink(elsewhere / "water.f05", root_ / "linked" / "F05");
  fs::create_directories(root_ / "dangling");
  fs::create_symlink(elsewhere / "nowhere", root_ / "dangling" / "F05");

  const ChildResult outcome = convert_all({root_.path()}, {});
  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  // The fourth is "linked". The dangling link counts neither as converted nor as failed; the two
  // failures are those of the fixture.
  EXPECT_NE(outcome.output.find("4 converted, 2 failed\n"), std::string::npos) << outcome.output;
  // The output is expected beside the link, not beside the file it points to.
  expect_converted({"linked", "plain", "with blank", "-leading dash"});
  EXPECT_FALSE(fs::exists(root_ / "dangling" / "F05quelt.xyz"));
}

// The manual page's xargs example, as the page shows it.
std::string manual_page_batch_example() {
  // The page is rendered, not read as source, so the test runs what a reader would copy. The wide
  // MANWIDTH keeps long command lines from being wrapped, and cat stands in for an interactive
  // pager.
  const ChildResult shown =
      run_command({"/usr/bin/man", "-l", (kSourceDir / "doc" / "f05toxyz.1").string()},
                  shell_options({}, {{"MANPAGER", "cat"}, {"MANWIDTH", "200"}, {"LC_ALL", "C"}}));
  std::string example;
  std::size_t indent = std::string::npos;
  for (const std::string& line : lines_of(shown.output)) {
    // The column where the command starts becomes the margin for all its lines. With a margin of
    // 14, the first 14 characters of each line are dropped and any deeper indent is kept.
    if (indent == std::string::npos) {
      const std::size_t at = line.find("find structures ");
      if (at == std::string::npos) continue;
      indent = at;
    }
    // A blank line ends the example. The test also keeps substr within the line, as it throws for
    // a start beyond the end.
    if (line.size() <= indent) break;
    example += line.substr(indent) + "\n";
  }
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and cannot
  // be used in a function that returns a string.
  EXPECT_FALSE(example.empty()) << shown.output;
  return example;
}

TEST(ManualPageBatchExample, StatusIsNonZeroWhenAConversionFailed) {
  const std::string example = manual_page_batch_example();
  TempDir work;
  TempDir bin;
  // Puts the converter under test first in PATH by its plain name, ahead of any installed one.
  fs::create_symlink(kConverter, bin / "f05toxyz");
  const ChildOptions options =
      shell_options(work.path(), {{"PATH", bin.path() + ":/usr/bin:/bin"}});
  for (const char* name : {"good", "with blank", "-leading dash"}) {
    fs::create_directories(work / "structures" / name);
    write_file(work / "structures" / name / "F05", example_input());
  }
  const ChildResult good = run_command({"/bin/sh", "-c", example}, options);
  EXPECT_EQ(good.exit_status, 0) << example << good.output << good.errors;
  EXPECT_EQ(good.output, "");
  for (const char* name : {"good", "with blank", "-leading dash"}) {
    EXPECT_EQ(read_file(work / "structures" / name / "F05quelt.xyz"), example_output()) << name;
  }

  fs::create_directories(work / "structures" / "faulty");
  write_file(work / "structures" / "faulty" / "F05", unreadable_coordinates());
  const ChildResult one_failed = run_command({"/bin/sh", "-c", example}, options);
  // xargs gives 123 whatever the failing status was; the converter's own status, 1, appears only
  // in the line the example prints.
  EXPECT_EQ(one_failed.exit_status, 123) << "xargs: a command exited 1 to 125\n"
                                         << one_failed.output << one_failed.errors;
  EXPECT_EQ(one_failed.output, "failed (1): structures/faulty\n");
  // As the page says: an empty output where there was none, which its
  // find command removes, the good ones kept.
  EXPECT_EQ(read_file(work / "structures" / "faulty" / "F05quelt.xyz"), "");
  const ChildResult removed =
      run_command({"/bin/sh", "-c", "find structures -name F05quelt.xyz -empty -delete"}, options);
  EXPECT_EQ(removed.exit_status, 0) << removed.errors;
  EXPECT_FALSE(fs::exists(work / "structures" / "faulty" / "F05quelt.xyz"));
  // The find command matches files of zero length only, so the finished outputs remain.
  EXPECT_EQ(read_file(work / "structures" / "good" / "F05quelt.xyz"), example_output());
}

TEST_F(Batch, SlurmTaskConvertsTheDirectoryOfItsIndex) {
  const std::vector<std::string> names = {"with blank", "-leading dash", "faulty", "diagnostic"};
  std::string list;
  // Each name ends in a NUL, so blanks in names need no quoting. It is added as a character; as a
  // string literal "\0" would add nothing.
  for (const auto& name : names) list += (root_ / name).string() + '\0';
  TempDir submit;
  write_file(submit / "structures.list", list);

  // Statuses in the order of the names. Task numbers start at 1, hence the index task - 1: task 3
  // is "faulty" and expects 1.
  const int expected_status[] = {0, 0, 1, 2};
  for (std::size_t task = 1; task <= names.size(); ++task) {
    ChildOptions options = shell_options(submit.path(), kStrayRedirections);
    options.environment.emplace_back("SLURM_ARRAY_TASK_ID", std::to_string(task));
    options.environment.emplace_back("F05TOXYZ", kConverter);
    const ChildResult outcome = run_command({kSlurmArray.string(), "structures.list"}, options);
    EXPECT_EQ(outcome.exit_status, expected_status[task - 1])
        << names[task - 1] << outcome.output << outcome.errors;
    // A search limited to position 0 demands that the output begins with this line, before any
    // converter message.
    EXPECT_EQ(
        outcome.output.rfind(
            "task " + std::to_string(task) + ": " + (root_ / names[task - 1]).string() + "\n", 0),
        0u)
        << outcome.output;
  }
  expect_converted({"with blank", "-leading dash"});
  expect_failed_without_output();
  EXPECT_FALSE(fs::exists(root_ / "plain" / "F05quelt.xyz"))
      << "a task converted a directory not in its list";

  // The same tasks writing standard XYZ.
  for (std::size_t task = 1; task <= names.size(); ++task) {
    ChildOptions options = shell_options(submit.path(), kStrayRedirections);
    options.environment.emplace_back("SLURM_ARRAY_TASK_ID", std::to_string(task));
    options.environment.emplace_back("F05TOXYZ", kConverter);
    const ChildResult outcome =
        run_command({kSlurmArray.string(), "--xyz", "structures.list"}, options);
    EXPECT_EQ(outcome.exit_status, expected_status[task - 1]) << names[task - 1] << outcome.output;
  }
  // The traditional outputs of the first round are still there, and the XYZ check requires that
  // there are none.
  fs::remove(root_ / "with blank" / "F05quelt.xyz");
  fs::remove(root_ / "-leading dash" / "F05quelt.xyz");
  expect_converted_to_xyz({"with blank", "-leading dash"});
  expect_failed_without_output("F05.xyz");

  // The list has four entries, so index 5 names no directory.
  const ChildResult beyond =
      run_command({kSlurmArray.string(), "structures.list"},
                  shell_options(submit.path(), {{"SLURM_ARRAY_TASK_ID", "5"}}));
  EXPECT_EQ(beyond.exit_status, 2);
}

// The summaries for programs: convert-all.sh --report json:FILE gives one
// object per structure in the order of its list, a Slurm task one beside
// its log; Python's json reads each, with the directory and the
// converter's own summary of it.
std::vector<std::string> read_summaries(const std::string& dir, const std::string& file) {
  // Each line must be a complete JSON object. A missing key raises an exception, which makes
  // Python exit non-zero; a JSON null prints as None.
  const std::string script =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    print(o['directory'], o['input'], o['status'], o['frames'], o['output'], sep='|')\n";
  const ChildResult parsed =
      run_command({"/usr/bin/python3", "-c", script, file}, shell_options(dir));
  EXPECT_EQ(parsed.exit_status, 0) << parsed.errors << read_file(dir + "/" + file);
  return lines_of(parsed.output);
}

TEST_F(Batch, SummaryForProgramsBesideTheList) {
  const ChildResult outcome = convert_all(
      {"--xyz", "--report", "json:summary.json", "plain", "faulty", "diagnostic", "with blank"},
      root_.path());
  EXPECT_EQ(outcome.exit_status, 1) << outcome.output << outcome.errors;
  EXPECT_NE(outcome.output.find("2 converted, 2 failed\n"), std::string::npos) << outcome.output;
  // For example, "diagnostic|F05|2|0|None" is exit status 2, no frames and no output file. The
  // lines are in order of name, not of the arguments.
  EXPECT_EQ(read_summaries(root_.path(), "summary.json"),
            (std::vector<std::string>{"diagnostic|F05|2|0|None", "faulty|F05|1|0|None",
                                      "plain|F05|0|1|F05.xyz", "with blank|F05|0|1|F05.xyz"}));

  const std::vector<std::string> names = {"with blank", "faulty"};
  std::string list;
  for (const auto& name : names) list += (root_ / name).string() + '\0';
  TempDir submit;
  write_file(submit / "structures.list", list);
  for (std::size_t task = 1; task <= names.size(); ++task) {
    ChildOptions options = shell_options(submit.path(), kStrayRedirections);
    options.environment.emplace_back("SLURM_ARRAY_TASK_ID", std::to_string(task));
    options.environment.emplace_back("SLURM_ARRAY_JOB_ID", "77");
    options.environment.emplace_back("F05TOXYZ", kConverter);
    // The status is dropped because task 2 is meant to fail; the summaries read below carry it.
    static_cast<void>(run_command({kSlurmArray.string(), "structures.list"}, options));
  }
  // The file name is built from job 77 and the task number, so tasks of one array do not overwrite
  // each other's summary.
  EXPECT_EQ(read_summaries(submit.path(), "f05toxyz-77_1.json"),
            (std::vector<std::string>{(root_ / "with blank").string() + "|F05|0|1|F05quelt.xyz"}));
  EXPECT_EQ(read_summaries(submit.path(), "f05toxyz-77_2.json"),
            (std::vector<std::string>{(root_ / "faulty").string() + "|F05|1|0|None"}));
}

// A mistyped option is refused before any directory is looked at: no
// directory of that name searched, nothing converted.
TEST_F(Batch, UnknownOptionIsRefusedBeforeAnyDirectory) {
  const ChildResult all = convert_all({"--xzy", root_.path()}, {});
  EXPECT_EQ(all.exit_status, 2) << all.output << all.errors;
  EXPECT_NE(all.errors.find("convert-all.sh: unknown option --xzy\n"), std::string::npos)
      << all.errors;
  // Not even a summary line is printed, which a batch that had started would give.
  EXPECT_EQ(all.output, "");
  EXPECT_FALSE(fs::exists(root_ / "plain" / "F05quelt.xyz"));

  TempDir submit;
  // The list and the index are valid, so the mistyped option is the only reason for the refusal.
  write_file(submit / "structures.list", (root_ / "plain").string() + '\0');
  ChildOptions options = shell_options(submit.path());
  options.environment.emplace_back("SLURM_ARRAY_TASK_ID", "1");
  options.environment.emplace_back("F05TOXYZ", kConverter);
  const ChildResult task =
      run_command({kSlurmArray.string(), "--lats", "structures.list"}, options);
  EXPECT_EQ(task.exit_status, 2) << task.output << task.errors;
  EXPECT_NE(task.errors.find("slurm-array.sh: unknown option --lats\n"), std::string::npos)
      << task.errors;
  EXPECT_FALSE(fs::exists(root_ / "plain" / "F05quelt.xyz"));
}

}  // namespace
}  // namespace f05test::cli
