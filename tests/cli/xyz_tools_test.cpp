// The standard XYZ output as chemistry tools read it: Open Babel and ASE
// (Debian's packages) read back every atom, with the symbols and the
// digits of the fixed-column file; pipes in and out work as a user's shell
// would use them.
// POSIX only: starts the converter, Open Babel and ASE through /bin/sh with fork and exec.
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "f05_builder.h"
#include "test_support.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using f05test::ChildResult;
using f05test::example_input;
using f05test::F05Builder;
using f05test::kConverter;
using f05test::lines_of;
using f05test::read_file;
using f05test::run_command;
using f05test::shell_options;
using f05test::TempDir;
using f05test::write_file;

const std::string kPython = "/usr/bin/python3";  // Debian's, where python3-ase is
const std::string kObabel = "/usr/bin/obabel";

// The bohr-to-ångström factor the converter documents.
constexpr double kFactor = 0.529177188873291015625;

ChildResult shell(const std::string& dir, const std::string& command,
                  std::vector<std::pair<std::string, std::string>> environment = {}) {
  return run_command({"/bin/sh", "-c", command}, shell_options(dir, std::move(environment)));
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Atom {
  std::string symbol;
  double position[3];
  std::string digits[3];  // as written
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// Count line, comment, then "symbol x y z" lines; nullopt-like empty on a
// malformed file (with a failure noted).
std::vector<Atom> parse_xyz(const std::string& text, std::string* comment = nullptr) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<Atom> atoms;
  if (lines.size() < 2) {
    ADD_FAILURE() << "no count and comment line in:\n" << text;
    return atoms;
  }
  if (comment != nullptr) *comment = lines[1];
  const std::size_t count = std::stoul(lines[0]);
  for (std::size_t i = 2; i < lines.size() && !lines[i].empty(); ++i) {
    const std::vector<std::string> w = words(lines[i]);
    if (w.size() != 4) {
      ADD_FAILURE() << "atom line " << i + 1 << ": " << lines[i];
      return {};
    }
    Atom atom{w[0], {}, {w[1], w[2], w[3]}};
    for (std::size_t k = 0; k < 3; ++k) atom.position[k] = std::strtod(w[k + 1].c_str(), nullptr);
    atoms.push_back(atom);
  }
  EXPECT_EQ(atoms.size(), count) << "count line against atom lines";
  return atoms;
}

// The fixed-column file's symbol (columns 8-9) and coordinate fields.
struct FixedAtom {
  std::string symbol;  // trailing blank dropped; empty for the NUL bytes
  std::string field[3];
};

std::vector<FixedAtom> parse_fixed(const std::string& text) {
  std::vector<FixedAtom> atoms;
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() != 47) continue;
    FixedAtom atom;
    atom.symbol = line.substr(7, 2);
    if (atom.symbol[1] == ' ') atom.symbol.resize(1);
    if (atom.symbol[0] == '\0') atom.symbol.clear();
    for (int k = 0; k < 3; ++k) {
      const std::string field = line.substr(13 + 12 * static_cast<std::size_t>(k), 10);
      atom.field[k] = field.substr(field.find_first_not_of(' '));
    }
    atoms.push_back(atom);
  }
  return atoms;
}

// A generated structure: the F05 text and each coordinate in bohr as the
// converter reads it (to six fraction digits after scaling, strtod gives
// the same value).
struct Generated {
  std::string f05;
  std::vector<std::array<double, 3>> bohr;
  std::vector<int> atomic_number;
};

// A D20.10 field: [-]0.dddddddddd D+ee, right-aligned in 20 columns.
std::string d_field(bool negative, std::uint64_t mantissa, int exponent) {
  char text[32];
  std::snprintf(text, sizeof text, "%s0.%010lluD%c%02d", negative ? "-" : "",
                static_cast<unsigned long long>(mantissa), exponent < 0 ? '-' : '+', std::abs(exponent));
  std::string field = text;
  return std::string(20 - field.size(), ' ') + field;
}

// 999 atoms: zeros, small values of both signs, values next to the edges
// of the fixed columns (999.999999 and -99.999999 Å) and past them (where
// the fixed file shows asterisks), up to some 10^7 Å; atomic numbers
// cycling through the table, with 0 and 111 (no symbol) among them. At
// most one large coordinate per atom, so that Open Babel's own columns
// (%15.5f) never run together.
Generated generated_structure() {
  Generated g;
  std::mt19937_64 random(20261223);
  for (int k = 1; k <= 999; ++k) {
    g.atomic_number.push_back(k == 500 ? 0 : k == 998 ? 111 : (k - 1) % 110 + 1);
  }
  F05Builder f05("\n");
  f05.line(" GENERATED STRUCTURE").line(" RANDOM COORDINATES").line(" NATOMS = 999").line(" ----");
  f05.atomic_numbers(g.atomic_number).line(" CARTESIAN COORDINATES (BOHR)");
  for (int k = 1; k <= 999; ++k) {
    std::array<double, 3> bohr{};
    std::array<std::string, 3> fields;
    const int large_axis = static_cast<int>(random() % 6);  // 3..5: none
    for (int axis = 0; axis < 3; ++axis) {
      const bool negative = random() % 2 == 0;
      std::uint64_t mantissa = 1000000000 + random() % 9000000000;
      int exponent;
      switch ((k + axis) % 6) {
        case 0: mantissa = 0; exponent = 0; break;                 // zero
        case 1: exponent = 0; break;                               // below 1 bohr
        case 2: exponent = 1 + static_cast<int>(random() % 2); break;  // up to 100 bohr
        case 3:  // the edge of F10.6: 999.999999 Å and -99.999999 Å
          mantissa = negative ? 1889726124 : 1889726124 + random() % 3;
          exponent = negative ? 3 : 4;
          break;
        default: exponent = 3 + static_cast<int>(random() % 2); break;  // past the edges
      }
      if (axis == large_axis) exponent = 6 + static_cast<int>(random() % 2);  // 10^5..10^7 Å
      const std::string& field = fields[static_cast<std::size_t>(axis)] =
          d_field(negative && mantissa != 0, mantissa, exponent);
      bohr[static_cast<std::size_t>(axis)] = std::strtod(
          (std::string(negative && mantissa != 0 ? "-" : "") + "0." + field.substr(field.find('.') + 1, 10) +
           "e" + std::to_string(exponent))
              .c_str(),
          nullptr);
    }
    f05.atom(fields[0], fields[1], fields[2], k);
    g.bohr.push_back(bohr);
  }
  g.f05 = f05.terminator().line(" END").str();
  return g;
}

// The value rounded to six fraction digits, as a reference where the fixed
// file has asterisks (the test's values stay clear of halfway cases).
std::string six_digits(double angstrom) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", angstrom);
  std::string result = text;
  return result == "-0.000000" ? "0.000000" : result;
}

// The XYZ digits are the fixed file's where it has digits, else the value
// to six fraction digits; "X" where it has no symbol.
void expect_same_atoms(const std::vector<Atom>& xyz, const std::vector<FixedAtom>& fixed,
                       const std::vector<std::array<double, 3>>& bohr) {
  ASSERT_EQ(xyz.size(), fixed.size());
  ASSERT_TRUE(bohr.empty() || bohr.size() == xyz.size());
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    EXPECT_EQ(xyz[i].symbol, fixed[i].symbol.empty() ? "X" : fixed[i].symbol) << "atom " << i + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      if (fixed[i].field[k][0] != '*') {
        EXPECT_EQ(xyz[i].digits[k], fixed[i].field[k]) << "atom " << i + 1 << " axis " << k;
      } else {
        ASSERT_FALSE(bohr.empty()) << "asterisks in the example";
        EXPECT_EQ(xyz[i].digits[k], six_digits(kFactor * bohr[i][k])) << "atom " << i + 1 << " axis " << k;
      }
    }
  }
}

// ASE's reading, one atom a line: symbol and the positions as Python's repr.
std::vector<Atom> read_with_ase(const std::string& dir, const std::string& file, const std::string& format) {
  const std::string script =
      "import sys, ase.io\n"
      "atoms = ase.io.read(sys.argv[1], format=sys.argv[2])\n"
      "print(len(atoms))\n"
      "print('ase')\n"
      "for s, p in zip(atoms.get_chemical_symbols(), atoms.positions):\n"
      "    print(s, *(repr(float(v)) for v in p))\n";
  const ChildResult result = run_command({kPython, "-c", script, file, format}, shell_options(dir));
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  return parse_xyz(result.output);
}

std::vector<Atom> read_with_obabel(const std::string& dir, const std::string& file) {
  const ChildResult result = run_command({kObabel, "-ixyz", file, "-oxyz"}, shell_options(dir));
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_NE(result.errors.find("1 molecule converted"), std::string::npos) << result.errors;
  return parse_xyz(result.output);
}

// Every atom read back: count, symbols, positions.
void expect_read_back(const std::vector<Atom>& written, const std::vector<Atom>& read, const char* tool,
                      double tolerance) {
  ASSERT_EQ(read.size(), written.size()) << tool;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Open Babel writes its dummy atom as '*'.
    const std::string symbol = read[i].symbol == "*" ? "X" : read[i].symbol;
    EXPECT_EQ(symbol, written[i].symbol) << tool << ", atom " << i + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(read[i].position[k], written[i].position[k], tolerance)
          << tool << ", atom " << i + 1 << " axis " << k;
    }
  }
}

class XyzForTools : public ::testing::Test {
 protected:
  // Converts dir/F05 both ways; the XYZ output in dir/out.xyz.
  void convert(const std::string& f05) {
    write_file(dir_ / "F05", f05);
    const ChildResult fixed = run_command({kConverter}, shell_options(dir_.path()));
    ASSERT_EQ(fixed.exit_status, 0) << fixed.output;
    const ChildResult xyz = run_command({kConverter, "--xyz", "F05", "out.xyz"}, shell_options(dir_.path()));
    ASSERT_EQ(xyz.exit_status, 0) << xyz.output;
    EXPECT_EQ(xyz.output, "");
    fixed_ = parse_fixed(read_file(dir_ / "F05quelt.xyz"));
    text_ = read_file(dir_ / "out.xyz");
    written_ = parse_xyz(text_, &comment_);
  }

  void expect_every_tool_reads_it() {
    // Open Babel writes five fraction digits.
    expect_read_back(written_, read_with_obabel(dir_.path(), "out.xyz"), "obabel", 5.01e-6);
    expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "xyz"), "ase xyz", 0.0);
    expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "extxyz"), "ase extxyz", 0.0);
  }

  TempDir dir_;
  std::vector<FixedAtom> fixed_;
  std::string text_;
  std::string comment_;
  std::vector<Atom> written_;
};

TEST_F(XyzForTools, ExampleIsReadBackWithTheFixedFilesDigits) {
  ASSERT_NO_FATAL_FAILURE(convert(example_input()));
  ASSERT_EQ(written_.size(), 12u);
  EXPECT_EQ(text_.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_EQ(comment_, "Properties=species:S:1:pos:R:3 input=\"F05\" program=\"f05toxyz " +
                          f05test::project_version() + "\"");
  expect_same_atoms(written_, fixed_, {});
  expect_every_tool_reads_it();
}

TEST_F(XyzForTools, GeneratedStructureOf999AtomsIsReadBackWhole) {
  const Generated g = generated_structure();
  ASSERT_NO_FATAL_FAILURE(convert(g.f05));
  ASSERT_EQ(written_.size(), 999u);
  EXPECT_EQ(written_[499].symbol, "X");
  EXPECT_EQ(written_[997].symbol, "X");
  std::size_t asterisks = 0;
  for (const FixedAtom& atom : fixed_) {
    for (const std::string& field : atom.field) asterisks += field[0] == '*';
  }
  EXPECT_GT(asterisks, 300u) << "the structure should pass the fixed columns' edges";
  expect_same_atoms(written_, fixed_, g.bohr);
  expect_every_tool_reads_it();
}

// The input's name is one quoted value whatever it holds; ASE's extended
// reader still takes the line.
TEST_F(XyzForTools, AwkwardInputNameStaysOneQuotedValue) {
  const std::string name = "my \"odd\" \\ name\n\x01.f05";
  write_file(dir_ / name, example_input());
  const ChildResult xyz = run_command({kConverter, "--xyz", "--", name, "out.xyz"}, shell_options(dir_.path()));
  ASSERT_EQ(xyz.exit_status, 0) << xyz.output;
  text_ = read_file(dir_ / "out.xyz");
  written_ = parse_xyz(text_, &comment_);
  EXPECT_EQ(comment_, "Properties=species:S:1:pos:R:3 input=\"my \\\"odd\\\" \\\\ name\\x0a\\x01.f05\" "
                      "program=\"f05toxyz " + f05test::project_version() + "\"");
  expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "extxyz"), "ase extxyz", 0.0);
}

// The README's recipes, as given there.
TEST(XyzPipes, ToOpenBabelAndFromAnotherProgram) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  const ChildResult smiles =
      shell(dir.path(), quoted(kConverter) + " --xyz F05 - | obabel -ixyz -osmi");
  EXPECT_EQ(smiles.exit_status, 0) << smiles.errors;
  EXPECT_EQ(smiles.output.substr(0, smiles.output.find_first_of(" \t")), "c1(ccccc1)Cl") << smiles.output;

  const ChildResult in = shell(dir.path(), "cat F05 | " + quoted(kConverter) + " --xyz - water.xyz");
  EXPECT_EQ(in.exit_status, 0) << in.output;
  EXPECT_EQ(in.output, "");
  const ChildResult direct = run_command({kConverter, "--xyz", "F05", "direct.xyz"}, shell_options(dir.path()));
  ASSERT_EQ(direct.exit_status, 0);
  const std::vector<std::string> piped = lines_of(read_file(dir / "water.xyz"));
  const std::vector<std::string> named = lines_of(read_file(dir / "direct.xyz"));
  ASSERT_EQ(piped.size(), named.size());
  EXPECT_NE(piped[1].find("input=\"standard input\""), std::string::npos) << piped[1];
  for (std::size_t i = 0; i < piped.size(); ++i) {
    if (i == 1) continue;  // the comment names the input
    EXPECT_EQ(piped[i], named[i]) << "line " << i + 1;
  }
}

// Data on standard output: the fixed-column bytes through a pipe; reports
// and diagnostics on standard error with their usual text and status.
TEST(XyzPipes, StandardOutputCarriesOnlyTheData) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  write_file(dir / "empty", "");
  const ChildResult fixed = shell(dir.path(), quoted(kConverter) + " F05 - | cat");
  EXPECT_EQ(fixed.exit_status, 0);
  EXPECT_EQ(fixed.output, f05test::example_output());
  EXPECT_EQ(fixed.errors, "");

  const ChildResult problem = run_command({kConverter, "empty", "-"}, shell_options(dir.path()));
  EXPECT_EQ(problem.exit_status, 1);
  EXPECT_EQ(problem.output, "");
  EXPECT_EQ(problem.errors, "*** Data Not Found ***\r\n*** Data Not Found ***\r\n");

  const ChildResult missing = run_command({kConverter, "--xyz", "absent", "-"}, shell_options(dir.path()));
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors.rfind("*ERR* IO-21 ", 0), 0u) << missing.errors;
}

// A pipe as output is written line by line and never cut, as a device is.
TEST(XyzPipes, NamedFifoAsOutputIsNotCut) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const ChildResult result = shell(dir.path(), "cat fifo > got & " + quoted(kConverter) + " F05 fifo; wait");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(read_file(dir / "got"), f05test::example_output());
}

// 100 MiB through a pipe, the block near its end: the same atoms as from
// the file itself, and the copy leaves nothing behind in TMPDIR.
TEST(XyzPipes, HundredMebibytesThroughAPipe) {
  TempDir dir;
  const std::string example = example_input();
  const std::size_t block = example.find(" CARTESIAN");
  ASSERT_NE(block, std::string::npos);
  std::string filler;
  const std::string line = std::string(79, 'f') + "\n";
  for (std::size_t i = 0; i < (100u << 20) / line.size(); ++i) filler += line;
  write_file(dir / "F05", example.substr(0, block) + filler + example.substr(block));
  fs::create_directory(dir / "tmp");

  const ChildResult piped = shell(dir.path(), "cat F05 | " + quoted(kConverter) + " --xyz - - > piped.xyz",
                                  {{"TMPDIR", dir.file("tmp")}});
  EXPECT_EQ(piped.exit_status, 0) << piped.errors;
  EXPECT_EQ(piped.errors, "");
  const ChildResult direct = run_command({kConverter, "--xyz", "F05", "direct.xyz"}, shell_options(dir.path()));
  ASSERT_EQ(direct.exit_status, 0) << direct.output;

  const std::vector<std::string> from_pipe = lines_of(read_file(dir / "piped.xyz"));
  const std::vector<std::string> from_file = lines_of(read_file(dir / "direct.xyz"));
  ASSERT_EQ(from_pipe.size(), from_file.size());
  EXPECT_EQ(from_pipe[0], "12");
  for (std::size_t i = 2; i < from_pipe.size(); ++i) EXPECT_EQ(from_pipe[i], from_file[i]) << i;
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the copy was left behind";
}

}  // namespace
}  // namespace cli_test
