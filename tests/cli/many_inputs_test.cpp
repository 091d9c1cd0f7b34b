// Many inputs into one file (-o OUT INPUT...): the frames of each input
// converted alone, in order, each comment line naming its input, its block
// and its place; the old OUT kept when any input fails, the good ones
// written with --keep-going; the JSON summary read by Python's json; the
// file read back by ASE, MDAnalysis and Open Babel.
// POSIX only: starts the converter through /bin/sh (standard input from a file) and Python with
// fork and exec.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "f05_builder.h"
#include "test_support.h"
#include "xyz_readers.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using f05test::example_input;
using f05test::F05Builder;
using f05test::kConverter;
using f05test::read_file;
using f05test::TempDir;

const std::string kOld = "old contents of out.xyz\n";

// A file of blocks blocks of three atoms (water), each block's x fields
// moved by seed so that every frame of every file differs.
std::string blocks_file(int blocks, int seed) {
  F05Builder f05;
  f05.line(" WATER " + std::to_string(seed)).line(" BASIS").line(" CHARGE 0").line(" ------");
  f05.atomic_numbers({8, 1, 1});
  for (int b = 1; b <= blocks; ++b) {
    f05.line(" CARTESIAN COORDINATES, STEP " + std::to_string(b));
    for (int k = 1; k <= 3; ++k) {
      const std::string x =
          "0." + std::to_string(1000000000 + 100000000 * seed + 1000000 * b + 10000 * k) + "D+01";
      f05.atom(x, "-0.1500000000D+01", "0.2500000000D+00", k);
    }
    f05.terminator();
  }
  return f05.line(" END").str();
}

// The example cut after its third coordinate record: the block has no end.
std::string cut_example() {
  const std::string text = example_input();
  std::size_t at = text.find("    1\r\n");
  for (int k = 0; k < 3 && at != std::string::npos; ++k) at = text.find("\r\n", at + 1);
  return text.substr(0, at + 2);
}

// The frames of an XYZ text: count, comment, atoms each.
std::vector<std::string> frames_of(const std::string& text) {
  std::vector<std::string> frames;
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t at = 0; at < lines.size() && !lines[at].empty();) {
    const std::size_t count = std::stoul(lines[at]);
    std::string frame;
    for (std::size_t i = at; i < at + 2 + count && i < lines.size(); ++i) frame += lines[i] + "\n";
    frames.push_back(frame);
    at += 2 + count;
  }
  return frames;
}

std::string comment_of(const std::string& frame) {
  const std::size_t first = frame.find('\n');
  return frame.substr(first + 1, frame.find('\n', first + 1) - first - 1);
}

// key=number in a comment line, or "" when it has none.
std::string number_of(const std::string& comment, const std::string& key) {
  std::smatch match;
  if (!std::regex_search(comment, match, std::regex(" " + key + "=([0-9]+)"))) return "";
  return match[1];
}

// The frame without the keys that say where it stands.
std::string without_place(const std::string& frame) {
  return std::regex_replace(frame, std::regex(" (frame|of|index)=[0-9]+"), "");
}

// Each JSON object of a text (the lines that begin with '{') as Python's
// json reads it: input, status, frames, atoms, warnings, reports, output.
struct Summary {
  std::string input, output;
  int status = -1;
  int frames = -1, atoms = -1, warnings = -1, reports = -1;
};

std::vector<Summary> summaries_in(const std::string& dir, const std::string& text) {
  std::string json;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("{")) json += line + "\n";
  }
  write_file(dir + "/summary.json", json);
  const std::string script =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert set(o) == {'input', 'status', 'frames', 'atoms', 'warnings', 'reports', "
      "'output'}, o\n"
      "    print(o['input']); print(o['output'] if o['output'] is not None else '(null)')\n"
      "    print(o['status'], o['frames'], o['atoms'], len(o['warnings']), len(o['reports']))\n";
  const ChildResult parsed =
      run_command({kPython, "-c", script, "summary.json"}, shell_options(dir));
  EXPECT_EQ(parsed.exit_status, 0) << parsed.errors << json;
  std::vector<Summary> summaries;
  const std::vector<std::string> lines = lines_of(parsed.output);
  for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
    Summary s;
    s.input = lines[i];
    s.output = lines[i + 1];
    std::istringstream numbers(lines[i + 2]);
    numbers >> s.status >> s.frames >> s.atoms >> s.warnings >> s.reports;
    summaries.push_back(s);
  }
  return summaries;
}

// An input as the comment line and the messages name it.
std::string opened_name(const std::string& input) {
  if (input == "-") return "standard input";
  if (input == "run017") return "run017/F05";
  return input;
}

class ManyInputs : public ::testing::Test {
 protected:
  ManyInputs() {
    write_file(dir_ / "water.f05", example_input());
    write_file(dir_ / "steps.f05", blocks_file(3, 1));
    fs::create_directory(dir_ / "run017");
    write_file(dir_ / "run017" / "F05", blocks_file(2, 2));
    write_file(dir_ / "piped.f05", blocks_file(2, 3));  // standard input
    write_file(dir_ / "cut.f05", cut_example());
  }

  // The converter in the directory, standard input from piped.f05.
  ChildResult run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < piped.f05", kConverter};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, shell_options(dir_.path()));
  }

  TempDir dir_;
};

struct InputSet {
  const char* name;
  std::vector<std::string> inputs;
};

const InputSet kInputSets[] = {
    {"good", {"water.f05", "steps.f05"}},
    {"directory", {"run017", "water.f05", "steps.f05"}},
    {"standard_input", {"steps.f05", "-", "water.f05"}},
    {"one_cut", {"water.f05", "cut.f05", "steps.f05"}},
    {"one_missing", {"steps.f05", "missing.f05", "run017"}},
    {"cut_and_missing", {"cut.f05", "-", "missing.f05"}},
};

const std::vector<std::vector<std::string>> kBlockChoices = {{}, {"--last"}, {"--all"}};

// Every input set with every choice of blocks, with and without
// --keep-going: the status is the worst of the inputs alone; OUT holds the
// frames of each input converted alone, in order (all of them, or with
// --keep-going those that converted), or stays as it was; every failed
// input is named; the summary has one object per input.
TEST_F(ManyInputs, GiveEachInputsFramesAloneOrLeaveTheOutput) {
  for (const InputSet& set : kInputSets) {
    for (const auto& blocks : kBlockChoices) {
      // Each input alone, as the reference.
      std::vector<int> status;
      std::vector<std::vector<std::string>> alone;
      int worst = 0;
      for (const std::string& input : set.inputs) {
        std::vector<std::string> arguments = {"--xyz"};
        arguments.insert(arguments.end(), blocks.begin(), blocks.end());
        // A directory stands for the F05 in it, which is converted alone.
        arguments.insert(arguments.end(), {"--", input == "run017" ? "run017/F05" : input, "-"});
        const ChildResult one = run(arguments);
        status.push_back(one.exit_status);
        alone.push_back(one.exit_status == 0 ? frames_of(one.output) : std::vector<std::string>{});
        worst = std::max(worst, one.exit_status);
      }
      for (const bool keep_going : {false, true}) {
        const std::string tag = std::string(set.name) +
                                (blocks.empty() ? " first" : " " + blocks[0]) +
                                (keep_going ? " --keep-going" : "");
        write_file(dir_ / "out.xyz", kOld);
        std::vector<std::string> arguments = {"--xyz", "--report", "json"};
        arguments.insert(arguments.end(), blocks.begin(), blocks.end());
        if (keep_going) arguments.push_back("--keep-going");
        arguments.insert(arguments.end(), {"-o", "out.xyz", "--"});
        arguments.insert(arguments.end(), set.inputs.begin(), set.inputs.end());
        const ChildResult many = run(arguments);
        EXPECT_EQ(many.exit_status, worst) << tag << many.output << many.errors;

        const bool written = worst == 0 || keep_going;
        const std::string out = read_file(dir_ / "out.xyz");
        if (!written) {
          EXPECT_EQ(out, kOld) << tag;
          EXPECT_NE(many.errors.find("f05toxyz: out.xyz left as it was: "), std::string::npos)
              << tag << many.errors;
        }
        std::vector<std::string> expected;
        std::vector<std::string> expected_input;
        std::vector<std::string> alone_comment;
        for (std::size_t i = 0; i < set.inputs.size(); ++i) {
          if (status[i] != 0) {
            const std::string named = "f05toxyz: " + opened_name(set.inputs[i]) +
                                      ": not converted (status " + std::to_string(status[i]) + ")";
            EXPECT_NE(many.errors.find(named), std::string::npos) << tag << many.errors;
          }
          for (const std::string& frame : alone[i]) {
            expected.push_back(frame);
            expected_input.push_back(opened_name(set.inputs[i]));
          }
        }
        if (written) {
          const std::vector<std::string> frames = frames_of(out);
          ASSERT_EQ(frames.size(), expected.size()) << tag << out;
          for (std::size_t j = 0; j < frames.size(); ++j) {
            const std::string comment = comment_of(frames[j]);
            const std::string was = comment_of(expected[j]);
            EXPECT_EQ(without_place(frames[j]), without_place(expected[j]))
                << tag << " frame " << j + 1;
            EXPECT_NE(comment.find(" input=\"" + expected_input[j] + "\""), std::string::npos)
                << comment;
            EXPECT_EQ(number_of(comment, "index"), std::to_string(j + 1)) << tag << comment;
            // The block's number and count as the input alone gives them;
            // the first block, alone unnamed, is frame 1.
            const std::string frame = number_of(was, "frame");
            EXPECT_EQ(number_of(comment, "frame"), frame.empty() ? "1" : frame) << tag << comment;
            EXPECT_EQ(number_of(comment, "of"), number_of(was, "of")) << tag << comment;
          }
        }

        const std::vector<Summary> summaries = summaries_in(dir_.path(), many.errors);
        ASSERT_EQ(summaries.size(), set.inputs.size()) << tag << many.errors;
        for (std::size_t i = 0; i < summaries.size(); ++i) {
          const Summary& s = summaries[i];
          EXPECT_EQ(s.input, opened_name(set.inputs[i])) << tag;
          EXPECT_EQ(s.status, status[i]) << tag << " " << s.input;
          EXPECT_EQ(s.frames, static_cast<int>(alone[i].size())) << tag << " " << s.input;
          EXPECT_EQ(s.output, status[i] == 0 && written ? "out.xyz" : "(null)")
              << tag << " " << s.input;
          EXPECT_EQ(s.reports > 0, status[i] != 0) << tag << " " << s.input;
        }
      }
    }
  }
}

// One input without -o: the summary of the run as it stands, on standard
// error or into a file, in both forms; the console as without --report.
TEST_F(ManyInputs, ReportOfOneInputIsItsRun) {
  struct Case {
    std::vector<std::string> arguments;
    int status, frames, atoms;
    std::string input, output;
  };
  const Case cases[] = {
      {{"water.f05"}, 0, 1, 12, "water.f05", "F05quelt.xyz"},
      {{"--xyz", "--all", "steps.f05", "all.xyz"}, 0, 3, 3, "steps.f05", "all.xyz"},
      {{"--xyz", "--last", "-", "-"}, 0, 1, 3, "standard input", "standard output"},
      {{"--xyz", "cut.f05", "cut.xyz"}, 1, 0, 0, "cut.f05", "(null)"},
      {{"missing.f05"}, 2, 0, 0, "missing.f05", "(null)"},
  };
  for (const Case& c : cases) {
    for (const bool into_file : {false, true}) {
      std::vector<std::string> arguments = {"--report", into_file ? "json:summary.out" : "json"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const ChildResult reported = run(arguments);
      std::vector<std::string> plain_arguments = c.arguments;
      const ChildResult plain = run(plain_arguments);
      const std::string tag = c.input + (into_file ? " into a file" : "");
      EXPECT_EQ(reported.exit_status, c.status) << tag << reported.errors;
      EXPECT_EQ(reported.output, plain.output) << tag;
      const std::string json = into_file ? read_file(dir_ / "summary.out") : reported.errors;
      EXPECT_EQ(into_file ? reported.errors : reported.errors.substr(0, plain.errors.size()),
                plain.errors)
          << tag;
      const std::vector<Summary> summaries = summaries_in(dir_.path(), json);
      ASSERT_EQ(summaries.size(), 1u) << tag << json;
      EXPECT_EQ(summaries[0].input, c.input) << tag;
      EXPECT_EQ(summaries[0].status, c.status) << tag;
      EXPECT_EQ(summaries[0].frames, c.frames) << tag;
      EXPECT_EQ(summaries[0].atoms, c.atoms) << tag;
      EXPECT_EQ(summaries[0].output, c.output) << tag;
      EXPECT_EQ(summaries[0].reports > 0, c.status != 0) << tag;
    }
  }
}

// The fixed columns hold one structure: -o with one input is the run
// without -o; a second input is a usage error that touches nothing.
TEST_F(ManyInputs, FixedColumnsTakeOneInput) {
  write_file(dir_ / "out.xyz", kOld);
  const ChildResult two = run({"-o", "out.xyz", "water.f05", "steps.f05"});
  EXPECT_EQ(two.exit_status, 2);
  EXPECT_NE(two.errors.find(
                "f05toxyz: the fixed columns take one input, give --xyz for several; the second is "
                "steps.f05\n"),
            std::string::npos)
      << two.errors;
  EXPECT_EQ(read_file(dir_ / "out.xyz"), kOld);

  const ChildResult one = run({"-o", "out.xyz", "water.f05"});
  EXPECT_EQ(one.exit_status, 0) << one.output << one.errors;
  EXPECT_EQ(read_file(dir_ / "out.xyz"), f05test::example_output());
}

// The output named as one of the inputs would be lost: refused before
// anything is read or written.
TEST_F(ManyInputs, OutputThatIsAnInputIsRefused) {
  const ChildResult same = run({"--xyz", "-o", "steps.f05", "water.f05", "steps.f05"});
  EXPECT_EQ(same.exit_status, 2);
  EXPECT_NE(same.errors.find(
                "f05toxyz: the output steps.f05 is also the input steps.f05; nothing converted"),
            std::string::npos)
      << same.errors;
  EXPECT_EQ(read_file(dir_ / "steps.f05"), blocks_file(3, 1));
}

// OUT on standard output: the frames there, every report and message on
// standard error; nothing on standard output when an input fails.
TEST_F(ManyInputs, StandardOutputGetsTheFramesOnly) {
  const ChildResult good = run({"--xyz", "--all", "-o", "-", "water.f05", "-"});
  EXPECT_EQ(good.exit_status, 0) << good.errors;
  EXPECT_EQ(frames_of(good.output).size(), 3u) << good.output;
  EXPECT_EQ(good.errors, "");

  const ChildResult failed = run({"--xyz", "-o", "-", "water.f05", "cut.f05"});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.output, "");
  EXPECT_NE(failed.errors.find("*** Data Not Found ***"), std::string::npos) << failed.errors;
}

// The file of many inputs as ASE, MDAnalysis and Open Babel read it: every
// frame, every atom (of one atom count: MDAnalysis reads a trajectory).
TEST_F(ManyInputs, EveryFrameIsReadBackByTheTools) {
  const ChildResult many = run({"--xyz", "--all", "-o", "all.xyz", "steps.f05", "run017", "-"});
  ASSERT_EQ(many.exit_status, 0) << many.output << many.errors;
  const std::vector<std::string> frames = frames_of(read_file(dir_ / "all.xyz"));
  ASSERT_EQ(frames.size(), 7u);
  std::vector<std::vector<Atom>> written;
  for (const std::string& frame : frames) written.push_back(parse_xyz(frame));
  for (const char* tool : {"ase", "mdanalysis", "obabel"}) {
    const std::vector<std::vector<Atom>> read = read_frames(dir_.path(), "all.xyz", tool);
    ASSERT_EQ(read.size(), written.size()) << tool;
    const std::string name = tool;
    // Open Babel writes five fraction digits; MDAnalysis keeps single precision.
    const double tolerance = name == "ase" ? 0.0 : name == "obabel" ? 5.01e-6 : -1.0;
    for (std::size_t k = 0; k < read.size(); ++k)
      expect_read_back(written[k], read[k], tool, tolerance);
  }
}

}  // namespace
}  // namespace cli_test
