// The batch recipes: many structure directories converted at once, on one
// machine (convert-all.sh) and one per Slurm array task (slurm-array.sh),
// the failed ones found from the exit statuses.
#include "cli_support.h"

namespace cli_test {
namespace {

const fs::path kConvertAll = kSourceDir / "examples" / "batch" / "convert-all.sh";
const fs::path kSlurmArray = kSourceDir / "examples" / "batch" / "slurm-array.sh";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Letters in the first coordinate field: "*** Read Error ***", exit 1.
std::string unreadable_coordinates() {
  return replaced(example_input(), "    0.0000000000D+00    0.2626719313D+01",
                  "    0.00000abc00D+00    0.2626719313D+01");
}

// Letters where the first atomic number stands: a diagnostic, exit 2.
std::string unreadable_atomic_number() {
  return replaced(example_input(), "       6         6", "      C6         6");
}

// Variables that would send every conversion to one file; the recipes
// must not let them through.
const std::map<std::string, std::string> kStrayRedirections = {{"F05", "/nonexistent/F05"},
                                                               {"f05QUELT.XYZ", "/nonexistent/out.xyz"}};

// The structures of one batch, each in a directory of its own.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"plain", "with blank", "-leading dash"}) add(name, example_input());
    add("faulty", unreadable_coordinates());
    add("diagnostic", unreadable_atomic_number());
  }

  void add(const std::string& name, const std::string& input) {
    fs::create_directories(root_ / name);
    write_file(root_ / name / "F05", input);
  }

  void expect_converted(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      ASSERT_TRUE(fs::exists(root_ / name / "F05quelt.xyz")) << name;
      EXPECT_EQ(read_file(root_ / name / "F05quelt.xyz"), example_output()) << name;
    }
  }

  void expect_failed_without_atoms() {
    for (const char* name : {"faulty", "diagnostic"}) {
      // Opened before the data problem, so created; no record reached it.
      EXPECT_EQ(read_file(root_ / name / "F05quelt.xyz"), "") << name;
    }
  }

  Outcome convert_all(const std::vector<std::string>& arguments, const fs::path& directory) {
    Invocation run{{kConvertAll.string()}, directory, kStrayRedirections, {}, -1};
    run.env["F05TOXYZ"] = kBinary.string();
    run.env["JOBS"] = "4";
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    return run_program(run);
  }

  TempDir root_;
};

std::vector<std::string> failure_lines(const std::string& out) {
  std::vector<std::string> result;
  for (const auto& line : lines_of(out)) {
    if (line.rfind("FAILED", 0) == 0) result.push_back(line);
  }
  return result;
}

TEST_F(Batch, EachDirectoryNamedOnTheCommandLine) {
  const Outcome outcome =
      convert_all({"-leading dash", "with blank", "plain", "faulty", "diagnostic"}, root_.path());

  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_EQ(failure_lines(outcome.out),
            (std::vector<std::string>{"FAILED (exit 2): diagnostic", "FAILED (exit 1): faulty"}))
      << outcome.out;
  EXPECT_NE(outcome.out.find("    *** Read Error ***\n    *** Data Not Found ***\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("    *ERR* IO-07 "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("3 converted, 2 failed\n"), std::string::npos) << outcome.out;
  expect_converted({"plain", "with blank", "-leading dash"});
  expect_failed_without_atoms();
}

TEST_F(Batch, EveryDirectoryBelowOneRoot) {
  const Outcome outcome = convert_all({root_.path().string()}, ".");

  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  const std::string root = root_.path().string();
  EXPECT_EQ(failure_lines(outcome.out), (std::vector<std::string>{"FAILED (exit 2): " + root + "/diagnostic",
                                                                  "FAILED (exit 1): " + root + "/faulty"}))
      << outcome.out;
  expect_converted({"plain", "with blank", "-leading dash"});
  expect_failed_without_atoms();
}

TEST_F(Batch, AllGoodGivesStatus0) {
  const Outcome outcome = convert_all({"plain", "with blank", "-leading dash"}, root_.path());
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(failure_lines(outcome.out), std::vector<std::string>{});
  EXPECT_NE(outcome.out.find("3 converted, 0 failed\n"), std::string::npos) << outcome.out;
  expect_converted({"plain", "with blank", "-leading dash"});
}

TEST_F(Batch, NothingToConvertOrNoArgumentIsAFailure) {
  TempDir empty;
  const Outcome nothing = convert_all({empty.path().string()}, ".");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("no file F05 found"), std::string::npos) << nothing.err;

  const Outcome usage = convert_all({}, ".");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;
}

TEST_F(Batch, TakesAnF05ThatLinksToAFileAndPassesOverOneThatLinksToNothing) {
  TempDir elsewhere;
  write_file(elsewhere / "water.f05", example_input());
  fs::create_directories(root_ / "linked");
  fs::create_symlink(elsewhere / "water.f05", root_ / "linked" / "F05");
  fs::create_directories(root_ / "dangling");
  fs::create_symlink(elsewhere / "nowhere", root_ / "dangling" / "F05");

  const Outcome outcome = convert_all({root_.path().string()}, ".");
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("4 converted, 2 failed\n"), std::string::npos) << outcome.out;
  expect_converted({"linked", "plain", "with blank", "-leading dash"});
  EXPECT_FALSE(fs::exists(root_ / "dangling" / "F05quelt.xyz"));
}

// The manual page's xargs example, as the page shows it.
std::string manual_page_batch_example() {
  const Outcome shown = run_program({{"/usr/bin/man", "-l", (kSourceDir / "doc" / "f05toxyz.1").string()},
                                     ".",
                                     {{"MANPAGER", "cat"}, {"MANWIDTH", "200"}, {"LC_ALL", "C"}},
                                     {},
                                     -1});
  std::string example;
  std::size_t indent = std::string::npos;
  for (const std::string& line : lines_of(shown.out)) {
    if (indent == std::string::npos) {
      const std::size_t at = line.find("find structures ");
      if (at == std::string::npos) continue;
      indent = at;
    }
    if (line.size() <= indent) break;
    example += line.substr(indent) + "\n";
  }
  EXPECT_FALSE(example.empty()) << shown.out;
  return example;
}

TEST(ManualPageBatchExample, StatusIsNonZeroWhenAConversionFailed) {
  const std::string example = manual_page_batch_example();
  TempDir work;
  TempDir bin;
  fs::create_symlink(kBinary, bin / "f05toxyz");
  const std::map<std::string, std::string> env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"}};
  for (const char* name : {"good", "with blank", "-leading dash"}) {
    fs::create_directories(work / "structures" / name);
    write_file(work / "structures" / name / "F05", example_input());
  }
  const Outcome good = run_program({{"/bin/sh", "-c", example}, work.path(), env, {}, -1});
  EXPECT_EQ(good.status, 0) << example << good.out << good.err;
  EXPECT_EQ(good.out, "");
  for (const char* name : {"good", "with blank", "-leading dash"}) {
    EXPECT_EQ(read_file(work / "structures" / name / "F05quelt.xyz"), example_output()) << name;
  }

  fs::create_directories(work / "structures" / "faulty");
  write_file(work / "structures" / "faulty" / "F05", unreadable_coordinates());
  const Outcome one_failed = run_program({{"/bin/sh", "-c", example}, work.path(), env, {}, -1});
  EXPECT_EQ(one_failed.status, 123) << "xargs: a command exited 1 to 125\n" << one_failed.out << one_failed.err;
  EXPECT_EQ(one_failed.out, "failed (1): structures/faulty\n");
}

TEST_F(Batch, SlurmTaskConvertsTheDirectoryOfItsIndex) {
  const std::vector<std::string> names = {"with blank", "-leading dash", "faulty", "diagnostic"};
  std::string list;
  for (const auto& name : names) list += (root_ / name).string() + '\0';
  TempDir submit;
  write_file(submit / "structures.list", list);

  const int expected_status[] = {0, 0, 1, 2};
  for (std::size_t task = 1; task <= names.size(); ++task) {
    Invocation run{{kSlurmArray.string(), "structures.list"}, submit.path(), kStrayRedirections, {}, -1};
    run.env["SLURM_ARRAY_TASK_ID"] = std::to_string(task);
    run.env["F05TOXYZ"] = kBinary.string();
    const Outcome outcome = run_program(run);
    EXPECT_EQ(outcome.status, expected_status[task - 1]) << names[task - 1] << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out.rfind("task " + std::to_string(task) + ": " + (root_ / names[task - 1]).string() + "\n", 0),
              0u)
        << outcome.out;
  }
  expect_converted({"with blank", "-leading dash"});
  expect_failed_without_atoms();
  EXPECT_FALSE(fs::exists(root_ / "plain" / "F05quelt.xyz")) << "a task converted a directory not in its list";

  Invocation beyond{{kSlurmArray.string(), "structures.list"}, submit.path(), {{"SLURM_ARRAY_TASK_ID", "5"}}, {}, -1};
  EXPECT_EQ(run_program(beyond).status, 2);
}

}  // namespace
}  // namespace cli_test
