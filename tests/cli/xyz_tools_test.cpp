// The standard XYZ output as chemistry tools read it: Open Babel and ASE
// (Debian's packages) read back every atom, with the symbols and the
// digits of the fixed-column file; pipes in and out work as a user's shell
// would use them.
// POSIX only: starts the converter, Open Babel and ASE through /bin/sh with fork and exec.
#include <sys/stat.h>

#include <algorithm>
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
#include "xyz_readers.h"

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

// The bohr-to-ångström factor the converter documents.
constexpr double kFactor = 0.529177188873291015625;

ChildResult shell(const std::string& dir, const std::string& command,
                  std::vector<std::pair<std::string, std::string>> environment = {}) {
  return run_command({"/bin/sh", "-c", command}, shell_options(dir, std::move(environment)));
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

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
                static_cast<unsigned long long>(mantissa), exponent < 0 ? '-' : '+',
                std::abs(exponent));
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
        case 0:
          mantissa = 0;
          exponent = 0;
          break;                                                       // zero
        case 1: exponent = 0; break;                                   // below 1 bohr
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
      bohr[static_cast<std::size_t>(axis)] =
          std::strtod((std::string(negative && mantissa != 0 ? "-" : "") + "0." +
                       field.substr(field.find('.') + 1, 10) + "e" + std::to_string(exponent))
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
        EXPECT_EQ(xyz[i].digits[k], six_digits(kFactor * bohr[i][k]))
            << "atom " << i + 1 << " axis " << k;
      }
    }
  }
}

// ASE's reading, one atom a line: symbol and the positions as Python's repr.
std::vector<Atom> read_with_ase(const std::string& dir, const std::string& file,
                                const std::string& format) {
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

class XyzForTools : public ::testing::Test {
 protected:
  // Converts dir/F05 both ways; the XYZ output in dir/out.xyz.
  void convert(const std::string& f05) {
    write_file(dir_ / "F05", f05);
    const ChildResult fixed = run_command({kConverter}, shell_options(dir_.path()));
    ASSERT_EQ(fixed.exit_status, 0) << fixed.output;
    EXPECT_EQ(fixed.errors, "") << "a sound file gives no warning";
    const ChildResult xyz =
        run_command({kConverter, "--xyz", "F05", "out.xyz"}, shell_options(dir_.path()));
    ASSERT_EQ(xyz.exit_status, 0) << xyz.output;
    EXPECT_EQ(xyz.output, "");
    EXPECT_EQ(xyz.errors, "");
    fixed_ = parse_fixed(read_file(dir_ / "F05quelt.xyz"));
    text_ = read_file(dir_ / "out.xyz");
    written_ = parse_xyz(text_, &comment_);
  }

  // RDKit refuses the dummy symbol X: with_rdkit false for a file that has it.
  void expect_every_tool_reads_it(bool with_rdkit) {
    // Open Babel writes five fraction digits.
    expect_read_back(written_, read_with_obabel(dir_.path(), "out.xyz"), "obabel", 5.01e-6);
    expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "xyz"), "ase xyz", 0.0);
    expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "extxyz"), "ase extxyz", 0.0);
    // MDAnalysis and PyMOL keep positions in single precision.
    for (const auto& frames : {read_frames(dir_.path(), "out.xyz", "mdanalysis"),
                               read_frames(dir_.path(), "out.xyz", "pymol")}) {
      ASSERT_EQ(frames.size(), 1u);
      expect_read_back(written_, frames[0], "single precision", -1.0);
    }
    if (with_rdkit) {
      const auto frames = read_frames(dir_.path(), "out.xyz", "rdkit");
      ASSERT_EQ(frames.size(), 1u);
      expect_read_back(written_, frames[0], "rdkit", 0.0);
    }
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
  EXPECT_EQ(comment_, "Properties=species:S:1:pos:R:3 input=\"F05\" " + f05test::kExampleTitle +
                          " program=\"f05toxyz " + f05test::project_version() + "\"");
  expect_same_atoms(written_, fixed_, {});
  expect_every_tool_reads_it(true);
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
  expect_every_tool_reads_it(false);
}

// The input's name is one quoted value whatever it holds; ASE's extended
// reader still takes the line.
TEST_F(XyzForTools, AwkwardInputNameStaysOneQuotedValue) {
  const std::string name = "my \"odd\" \\ name\n\x01.f05";
  write_file(dir_ / name, example_input());
  const ChildResult xyz =
      run_command({kConverter, "--xyz", "--", name, "out.xyz"}, shell_options(dir_.path()));
  ASSERT_EQ(xyz.exit_status, 0) << xyz.output;
  text_ = read_file(dir_ / "out.xyz");
  written_ = parse_xyz(text_, &comment_);
  EXPECT_EQ(comment_,
            "Properties=species:S:1:pos:R:3 input=\"my \\\"odd\\\" \\\\ name\\x0a\\x01.f05\" " +
                f05test::kExampleTitle + " program=\"f05toxyz " + f05test::project_version() +
                "\"");
  expect_read_back(written_, read_with_ase(dir_.path(), "out.xyz", "extxyz"), "ase extxyz", 0.0);
}

// Files of several coordinate blocks, as a geometry optimisation writes
// them, built from the example: its header and atomic numbers, then each
// block (its x fields moved, so that the frames differ) after lines of
// its own; and each block alone in a file of the same header and tail.
class MultiBlock : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlockStart = 10;  // the example's first coordinate record, from 0
  static constexpr std::size_t kAtoms = 12;

  MultiBlock() : lines_(lines_of(example_input())) {}

  // The example's block with every x field replaced; atoms fewer than 12
  // drop the last ones (the terminator stays); cut drops the terminator.
  std::vector<std::string> block(int frame, std::size_t atoms = kAtoms, bool cut = false) const {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < atoms; ++i) {
      const std::string& record = lines_[kBlockStart + i];
      const std::uint64_t mantissa = std::uint64_t{1000000000} * static_cast<std::uint64_t>(frame) +
                                     std::uint64_t{123456789} * i;
      records.push_back(d_field(i % 2 == 1, mantissa, 1) + record.substr(20));
    }
    if (!cut) records.push_back(lines_[kBlockStart + kAtoms]);
    return records;
  }

  std::string file_of(const std::vector<std::vector<std::string>>& blocks) const {
    std::string text;
    for (std::size_t i = 0; i < kBlockStart; ++i) text += lines_[i] + "\r\n";
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b > 0)
        text += " OPTIMISATION STEP " + std::to_string(b + 1) + "\r\n TOTAL ENERGY = -688.3\r\n";
      for (const std::string& record : blocks[b]) text += record + "\r\n";
    }
    // A block cut off runs into the end of the data.
    if (blocks.back().back().substr(60, 5) == "    0") {
      for (std::size_t i = kBlockStart + kAtoms + 1; i < lines_.size(); ++i)
        text += lines_[i] + "\r\n";
    }
    return text;
  }

  // Runs the converter in dir on F05 (written from text) with the arguments.
  ChildResult convert_in(const std::string& name, const std::string& text,
                         std::vector<std::string> arguments) {
    fs::create_directories(dir_ / name);
    write_file(dir_ / name / "F05", text);
    arguments.insert(arguments.begin(), kConverter);
    return run_command(arguments, shell_options(dir_.file(name)));
  }

  // The frames of a multi-frame XYZ text: count, comment, atoms each.
  static std::vector<std::string> frames_of(const std::string& text) {
    std::vector<std::string> frames;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t count = std::stoul(lines[at]);
      std::string frame;
      for (std::size_t i = at; i < at + 2 + count && i < lines.size(); ++i)
        frame += lines[i] + "\n";
      frames.push_back(frame);
      at += 2 + count;
    }
    return frames;
  }

  // A file's frame without its comment line, which names the frame.
  static std::string without_comment(const std::string& frame) {
    const std::size_t first = frame.find('\n');
    const std::size_t second = frame.find('\n', first + 1);
    return frame.substr(0, first + 1) + frame.substr(second + 1);
  }

  std::vector<std::string> lines_;
  TempDir dir_;
};

TEST_F(MultiBlock, AllGivesEveryBlockAsAFrameThatEveryToolReads) {
  const std::vector<std::vector<std::string>> blocks = {block(1), block(2), block(3)};
  const ChildResult all =
      convert_in("three", file_of(blocks), {"--xyz", "--all", "F05", "all.xyz"});
  ASSERT_EQ(all.exit_status, 0) << all.output;
  EXPECT_EQ(all.output, "");
  EXPECT_EQ(all.errors, "");
  const std::string text = read_file(dir_ / "three" / "all.xyz");
  const std::vector<std::string> frames = frames_of(text);
  ASSERT_EQ(frames.size(), 3u) << text;

  std::vector<std::vector<Atom>> alone;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = "alone" + std::to_string(k + 1);
    const ChildResult one = convert_in(name, file_of({blocks[k]}), {"--xyz", "F05", "one.xyz"});
    ASSERT_EQ(one.exit_status, 0) << one.output;
    const std::string single = read_file(dir_ / name / "one.xyz");
    EXPECT_EQ(without_comment(frames[k]), without_comment(single)) << "frame " << k + 1;
    std::string comment;
    alone.push_back(parse_xyz(frames[k], &comment));
    EXPECT_NE(comment.find(" frame=" + std::to_string(k + 1) + " "), std::string::npos) << comment;
    EXPECT_EQ(alone.back().size(), kAtoms);
  }
  EXPECT_NE(without_comment(frames[0]), without_comment(frames[1])) << "the frames should differ";

  const std::string where = dir_.file("three");
  for (const char* tool : {"ase", "mdanalysis", "obabel", "pymol"}) {
    const std::vector<std::vector<Atom>> read = read_frames(where, "all.xyz", tool);
    ASSERT_EQ(read.size(), 3u) << tool;
    const double tolerance = std::string(tool) == "ase"      ? 0.0
                             : std::string(tool) == "obabel" ? 5.01e-6
                                                             : -1.0;
    for (std::size_t k = 0; k < 3; ++k) expect_read_back(alone[k], read[k], tool, tolerance);
  }
}

// --last converts the last block as if it were the only one, in both forms.
TEST_F(MultiBlock, LastEqualsTheLastBlockAlone) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> blocks;
  };
  const Case cases[] = {
      {"three", {block(1), block(2), block(3)}},
      {"one", {block(1)}},
      // A later block of another atom count is a molecule of its own.
      {"another_count", {block(1), block(2), block(3, 11)}},
  };
  for (const Case& c : cases) {
    for (const bool xyz : {false, true}) {
      const std::string tag = std::string(c.name) + (xyz ? "_xyz" : "_fixed");
      std::vector<std::string> last = {"--last"}, alone = {};
      if (xyz) last = {"--xyz", "--last"}, alone = {"--xyz"};
      const ChildResult many = convert_in(tag + "_many", file_of(c.blocks), last);
      const ChildResult one = convert_in(tag + "_one", file_of({c.blocks.back()}), alone);
      EXPECT_EQ(many.exit_status, 0) << tag << many.output;
      EXPECT_EQ(many.exit_status, one.exit_status) << tag;
      EXPECT_EQ(many.output, one.output) << tag;
      EXPECT_EQ(many.errors, one.errors) << tag;
      std::string got = read_file(dir_ / (tag + "_many") / "F05quelt.xyz");
      if (xyz) {
        // The comment line says which block was taken, of how many.
        const std::string taken =
            " frame=" + std::to_string(c.blocks.size()) + " of=" + std::to_string(c.blocks.size());
        const std::size_t at = got.find(taken);
        ASSERT_NE(at, std::string::npos) << tag << got;
        got.erase(at, taken.size());
      }
      EXPECT_EQ(got, read_file(dir_ / (tag + "_one") / "F05quelt.xyz")) << tag;
      EXPECT_NE(got.find(xyz ? "\n" : "\r\n"), std::string::npos) << tag;
    }
  }
}

// --frame N converts block N as if it were the only one, counted from the
// start (1 on) or from the end (-1 on), in both forms. A block out of
// range is a data problem that names the frame as asked for, and says
// which block is the last whole one.
TEST_F(MultiBlock, FrameEqualsThatBlockAlone) {
  const std::vector<std::vector<std::string>> blocks = {block(1), block(2, 11), block(3)};
  const std::string file = file_of(blocks);
  for (const bool xyz : {false, true}) {
    for (const int frame : {1, 2, 3, -1, -2, -3}) {
      const std::string tag = std::string(xyz ? "xyz" : "fixed") + "_frame" + std::to_string(frame);
      const std::size_t index = static_cast<std::size_t>(frame > 0 ? frame - 1 : 3 + frame);
      std::vector<std::string> asked = {"--frame", std::to_string(frame)}, alone = {};
      if (xyz) asked.push_back("--xyz"), alone.push_back("--xyz");
      const ChildResult many = convert_in(tag + "_many", file, asked);
      const ChildResult one = convert_in(tag + "_one", file_of({blocks[index]}), alone);
      EXPECT_EQ(many.exit_status, 0) << tag << many.output << many.errors;
      EXPECT_EQ(many.output, "") << tag;
      // The 11 atoms of block 2 leave the twelfth atomic number over.
      EXPECT_EQ(many.errors, one.errors) << tag;
      EXPECT_EQ(many.errors.empty(), index != 1) << tag;
      std::string got = read_file(dir_ / (tag + "_many") / "F05quelt.xyz");
      if (xyz) {
        // The comment line says which block was taken, of how many.
        const std::string taken = " frame=" + std::to_string(index + 1) + " of=3";
        const std::size_t at = got.find(taken);
        ASSERT_NE(at, std::string::npos) << tag << got;
        got.erase(at, taken.size());
      }
      EXPECT_EQ(got, read_file(dir_ / (tag + "_one") / "F05quelt.xyz")) << tag;
      EXPECT_EQ(lines_of(got).size(), (index == 1 ? 11u : 12u) + (xyz ? 2 : 1)) << tag;
    }
  }
  const std::string kNote =
      "f05toxyz: note: frame 3 is the last whole block; --frame 3 converts it\n";
  for (const std::string frame : {"4", "-4", "2147483647"}) {
    const std::string tag = "beyond" + frame;
    fs::create_directories(dir_ / tag);
    write_file(dir_ / tag / "F05quelt.xyz", "old output\n");
    const ChildResult beyond = convert_in(tag, file, {"--frame", frame});
    EXPECT_EQ(beyond.exit_status, 1) << tag;
    EXPECT_EQ(beyond.output, "*** Frame " + frame + ": Data Not Found ***\r\n") << tag;
    EXPECT_EQ(beyond.errors, kNote) << tag;
    EXPECT_EQ(read_file(dir_ / tag / "F05quelt.xyz"), "old output\n") << tag;
  }
}

// Only the block converted must be whole: a damaged one elsewhere is
// warned of by its frame, and is the data problem when it is the one
// asked for.
TEST_F(MultiBlock, OnlyTheBlockConvertedMustBeWhole) {
  std::vector<std::string> unreadable = block(2);
  unreadable[4].replace(3, 3, "abc");
  const std::string damaged_middle = file_of({block(1), unreadable, block(3)});
  const std::string cut_last = file_of({block(1), block(2), block(3, 7, true)});
  // Damaged and without its terminator: passing over its rest meets the
  // end of the data, and the search stops there.
  std::vector<std::string> unreadable_last = block(2, kAtoms, true);
  unreadable_last[4].replace(3, 3, "abc");
  const std::string damaged_last = file_of({block(1), unreadable_last});
  const std::string unreadable_warning =
      "f05toxyz: warning: the coordinate block found at record 26 of F05 (frame 2) holds a record "
      "that "
      "cannot be read; it is not converted\n";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> arguments;
    int block;  // the block alone that the output equals; 0: none, a data problem
    std::string report, errors;
  };
  const Case cases[] = {
      {"last_past_damaged", damaged_middle, {"--last"}, 3, "", unreadable_warning},
      {"first_before_damaged", damaged_middle, {"--frame", "1"}, 1, "", unreadable_warning},
      {"damaged_asked_for",
       damaged_middle,
       {"--frame", "-2"},
       0,
       "*** Frame 2: Read Error ***\r\n*** Frame 2: Data Not Found ***\r\n",
       "f05toxyz: note: frame 3 is the last whole block; --frame 3 converts it\n"},
      {"all_with_damaged",
       damaged_middle,
       {"--xyz", "--all"},
       0,
       "*** Frame 2: Read Error ***\r\n*** Frame 2: Data Not Found ***\r\n",
       "f05toxyz: note: frame 3 is the last whole block; --frame 3 converts it\n"},
      {"before_cut",
       cut_last,
       {"--frame", "-2"},
       2,
       "",
       "f05toxyz: warning: the coordinate block found at record 41 of F05 (frame 3) runs into the "
       "end of "
       "the data; it is not converted\n"},
      {"cut_asked_for",
       cut_last,
       {"--last"},
       0,
       "*** Frame 3: Data Not Found ***\r\n",
       "f05toxyz: note: frame 2 is the last whole block; --frame 2 converts it\n"},
      {"damaged_last_all",
       damaged_last,
       {"--xyz", "--all"},
       0,
       "*** Frame 2: Read Error ***\r\n*** Frame 2: Data Not Found ***\r\n",
       "f05toxyz: note: frame 1 is the last whole block; --frame 1 converts it\n"},
      {"damaged_last_asked_for",
       damaged_last,
       {"--last"},
       0,
       "*** Frame 2: Read Error ***\r\n*** Frame 2: Data Not Found ***\r\n",
       "f05toxyz: note: frame 1 is the last whole block; --frame 1 converts it\n"},
  };
  for (const Case& c : cases) {
    fs::create_directories(dir_ / c.name);
    write_file(dir_ / c.name / "F05quelt.xyz", "old output\n");
    const ChildResult result = convert_in(c.name, c.file, c.arguments);
    EXPECT_EQ(result.exit_status, c.block == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(result.output, c.report) << c.name;
    EXPECT_EQ(result.errors, c.errors) << c.name;
    std::string expected = "old output\n";
    if (c.block != 0) {
      const std::vector<std::string> alone =
          c.block == 2 && c.file == damaged_middle ? unreadable : block(c.block);
      const std::string name = std::string(c.name) + "_alone";
      ASSERT_EQ(convert_in(name, file_of({alone}), {}).exit_status, 0) << c.name;
      expected = read_file(dir_ / name / "F05quelt.xyz");
    }
    EXPECT_EQ(read_file(dir_ / c.name / "F05quelt.xyz"), expected) << c.name;
  }
}

// A later block that does not fit is a data problem that names its frame:
// exit 1, nothing written, an old output kept.
TEST_F(MultiBlock, LaterBlockThatDoesNotFitNamesItsFrame) {
  std::vector<std::string> unreadable = block(2);
  unreadable[4].replace(3, 3, "abc");
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> arguments;
    std::string report;
  };
  const Case cases[] = {
      {"another_count",
       {block(1), block(2), block(3, 11)},
       {"--xyz", "--all"},
       "*** Frame 3 Has 11 Atoms, Frame 1 Has 12 ***\r\n"},
      {"cut_off_all",
       {block(1), block(2), block(3, 7, true)},
       {"--xyz", "--all"},
       "*** Frame 3: Data Not Found ***\r\n"},
      {"cut_off_last",
       {block(1), block(2), block(3, 7, true)},
       {"--last"},
       "*** Frame 3: Data Not Found ***\r\n"},
      {"unreadable",
       {block(1), unreadable, block(3)},
       {"--xyz", "--all"},
       "*** Frame 2: Read Error ***\r\n*** Frame 2: Data Not Found ***\r\n"},
  };
  for (const Case& c : cases) {
    fs::create_directories(dir_ / c.name);
    write_file(dir_ / c.name / "F05quelt.xyz", "old output\n");
    const ChildResult result = convert_in(c.name, file_of(c.blocks), c.arguments);
    EXPECT_EQ(result.exit_status, 1) << c.name;
    EXPECT_EQ(result.output, c.report) << c.name;
    EXPECT_EQ(read_file(dir_ / c.name / "F05quelt.xyz"), "old output\n") << c.name;
  }
}

// A file that looks wrong gets a warning on standard error; standard
// output, the output file and the exit status stay as they are.
TEST_F(MultiBlock, WarningsWhenTheInputLooksWrong) {
  // 40 atoms; the first coordinate record's exponents in lower case, so the
  // search takes atom 11's record for the start.
  F05Builder f05;
  f05.line(" FORTY ATOMS").line(" RHF").line(" NATOMS = 40").line(" ----");
  std::vector<int> numbers;
  for (int r = 0; r < 5; ++r) numbers.insert(numbers.end(), {6, 6, 6, 6, 6, 6, 6, 1});
  f05.atomic_numbers(numbers).line(" CARTESIAN COORDINATES (BOHR)");
  for (int k = 1; k <= 40; ++k) {
    std::string x = d_field(false, std::uint64_t{1000000000} + static_cast<std::uint64_t>(k), 0);
    std::string y = d_field(true, 2000000000, 1);
    std::string z = d_field(false, 0, 0);
    if (k == 1) {
      for (std::string* field : {&x, &y, &z}) std::replace(field->begin(), field->end(), 'D', 'd');
    }
    f05.atom(x, y, z, k);
  }
  const std::string damaged = f05.terminator().str();

  // The example's block ended after atom 10: atoms 11 and 12 keep their numbers.
  std::vector<std::string> short_block = block(1, 10);
  const std::string cut_short = file_of({short_block});

  // No signature record and a blank last record: a count line of 0 after
  // the report, and the line that says where the search looked.
  std::string no_block = example_input();
  for (std::size_t at; (at = no_block.find("D+")) != std::string::npos;) no_block[at] = 'E';
  for (std::size_t at; (at = no_block.find("D-")) != std::string::npos;) no_block[at] = 'E';
  no_block += "\r\n";

  struct Case {
    const char* name;
    std::string text;
    std::string count_line;
    std::string warnings;
    int status;
    std::string reports;
  };
  const Case cases[] = {
      {"no_block", no_block, "     0",
       "f05toxyz: F05: no coordinate block in its 25 records; none has a D in columns 17, 37 and "
       "57 and a 1 "
       "in column 65\n",
       1, "*** Data Not Found ***\r\n"},
      {"damaged", damaged, "    30",
       "f05toxyz: warning: the coordinate block found at record 21 of F05 is not tagged 1, 2, ..., "
       "30 in "
       "order; its first record may be damaged\n"
       "f05toxyz: warning: record 8 of F05 holds an atomic number after the field of atom 30; the "
       "coordinate block may be cut short\n",
       0, ""},
      {"cut_short", cut_short, "    10",
       "f05toxyz: warning: record 6 of F05 holds an atomic number after the field of atom 10; the "
       "coordinate block may be cut short\n",
       0, ""},
      {"sound", example_input(), "    12", "", 0, ""},
  };
  for (const Case& c : cases) {
    const ChildResult result = convert_in(c.name, c.text, {});
    EXPECT_EQ(result.exit_status, c.status) << c.name;
    EXPECT_EQ(result.output, c.reports) << c.name;
    EXPECT_EQ(result.errors, c.warnings) << c.name;
    const std::vector<std::string> lines = lines_of(read_file(dir_ / c.name / "F05quelt.xyz"));
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], c.count_line) << c.name;
    // The standard form warns alike and writes the same atoms; after a
    // data problem, nothing.
    const ChildResult xyz =
        run_command({kConverter, "--xyz", "F05", "-"}, shell_options(dir_.file(c.name)));
    EXPECT_EQ(xyz.exit_status, c.status) << c.name;
    EXPECT_EQ(xyz.errors, c.reports + c.warnings) << c.name;
    EXPECT_EQ(lines_of(xyz.output).size(), c.status == 0 ? lines.size() + 1 : 0) << c.name;
  }
}

// --codata: each coordinate times the double nearest 0.529177210903,
// rounded once, then six fraction digits rounded half away from zero;
// here computed apart from the converter, in exact arithmetic.
TEST_F(XyzForTools, CodataDigitsAgreeWithExactArithmetic) {
  const Generated g = generated_structure();
  write_file(dir_ / "F05", g.f05);
  const std::string script =
      "import sys\n"
      "from fractions import Fraction\n"
      "from decimal import Decimal, ROUND_HALF_UP\n"
      "factor = Fraction(float('0.529177210903'))  # the nearest double, exactly\n"
      "lines = open(sys.argv[1]).read().split('\\n')\n"
      "start = lines.index(' CARTESIAN COORDINATES (BOHR)') + 1\n"
      "for line in lines[start:]:\n"
      "    if int(line[60:65]) == 0: break\n"
      "    out = []\n"
      "    for k in range(3):\n"
      "        bohr = float(line[20 * k:20 * k + 20].replace('D', 'E'))\n"
      "        product = float(Fraction(bohr) * factor)  # rounded once\n"
      "        text = str(Decimal(product).quantize(Decimal('0.000001'), rounding=ROUND_HALF_UP))\n"
      "        out.append('0.000000' if text == '-0.000000' else text)\n"
      "    print(*out)\n";
  const ChildResult exact = run_command({kPython, "-c", script, "F05"}, shell_options(dir_.path()));
  ASSERT_EQ(exact.exit_status, 0) << exact.errors;
  const std::vector<std::string> expected = lines_of(exact.output);
  ASSERT_EQ(expected.size(), 999u);

  const ChildResult codata = run_command({kConverter, "--xyz", "--codata", "F05", "codata.xyz"},
                                         shell_options(dir_.path()));
  ASSERT_EQ(codata.exit_status, 0) << codata.output;
  std::string comment;
  const std::vector<Atom> atoms = parse_xyz(read_file(dir_ / "codata.xyz"), &comment);
  EXPECT_NE(comment.find(" bohr_radius=\"0.529177210903 angstrom (CODATA 2018)\" "),
            std::string::npos)
      << comment;
  ASSERT_EQ(atoms.size(), 999u);
  const std::vector<Atom> traditional = [&] {
    EXPECT_EQ(run_command({kConverter, "--xyz", "F05", "plain.xyz"}, shell_options(dir_.path()))
                  .exit_status,
              0);
    std::string plain_comment;
    std::vector<Atom> plain = parse_xyz(read_file(dir_ / "plain.xyz"), &plain_comment);
    EXPECT_EQ(plain_comment.find("bohr_radius"), std::string::npos)
        << "the default names no factor";
    return plain;
  }();
  ASSERT_EQ(traditional.size(), 999u);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < 999; ++i) {
    const std::vector<std::string> digits = words(expected[i]);
    ASSERT_EQ(digits.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(atoms[i].digits[k], digits[k]) << "atom " << i + 1 << " axis " << k;
      differ += traditional[i].digits[k] != digits[k];
    }
  }
  EXPECT_GT(differ, 1000u) << "the two factors should give other digits for most coordinates";

  // The fixed columns show the same digits where they have room.
  const ChildResult fixed = run_command({kConverter, "--codata"}, shell_options(dir_.path()));
  ASSERT_EQ(fixed.exit_status, 0) << fixed.output;
  const std::vector<FixedAtom> columns = parse_fixed(read_file(dir_ / "F05quelt.xyz"));
  ASSERT_EQ(columns.size(), 999u);
  for (std::size_t i = 0; i < 999; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (columns[i].field[k][0] != '*') {
        EXPECT_EQ(columns[i].field[k], atoms[i].digits[k]) << i + 1;
      }
    }
  }
}

// The input's name in the comment line: valid UTF-8 as it stands, anything
// else that is not printable ASCII as \xhh, quote and backslash after a
// backslash; ASE's extended reader gives a UTF-8 name and one with quotes
// back as they are.
TEST_F(XyzForTools, InputNameKeepsUtf8AndEscapesTheRest) {
  struct Case {
    std::string name, shown;
    bool round_trip;
  };
  const Case cases[] = {
      {"\xc3\xa5ngstr\xc3\xb6m.f05", "\xc3\xa5ngstr\xc3\xb6m.f05", true},
      {"my \"quoted\" name.f05", "my \\\"quoted\\\" name.f05", true},
      {"back\\slash.f05", "back\\\\slash.f05", true},
      {"smile \xf0\x9f\x98\x80 \xe2\x82\xac.f05", "smile \xf0\x9f\x98\x80 \xe2\x82\xac.f05", true},
      {"bad\xff\xc3(.f05", "bad\\xff\\xc3(.f05", false},
      {"overlong\xc0\xaf.f05", "overlong\\xc0\\xaf.f05", false},
      {"surrogate\xed\xa0\x80.f05", "surrogate\\xed\\xa0\\x80.f05", false},
      {"c1 control\xc2\x9b.f05", "c1 control\\xc2\\x9b.f05", false},
      {"tab\tand cut \xe2\x82", "tab\\x09and cut \\xe2\\x82", false},
      // The characters that reorder what follows them, byte by byte.
      {"\xe2\x80\xae"
       "fed.50f",
       "\\xe2\\x80\\xae"
       "fed.50f",
       false},
      {"iso\xe2\x81\xa6late\xe2\x81\xa9 mark\xe2\x80\x8f\xd8\x9c.f05",
       "iso\\xe2\\x81\\xa6late\\xe2\\x81\\xa9 mark\\xe2\\x80\\x8f\\xd8\\x9c.f05", false},
  };
  for (const Case& c : cases) {
    write_file(dir_ / c.name, example_input());
    const ChildResult xyz =
        run_command({kConverter, "--xyz", "--", c.name, "out.xyz"}, shell_options(dir_.path()));
    ASSERT_EQ(xyz.exit_status, 0) << xyz.output;
    text_ = read_file(dir_ / "out.xyz");
    written_ = parse_xyz(text_, &comment_);
    EXPECT_EQ(comment_, "Properties=species:S:1:pos:R:3 input=\"" + c.shown + "\" " +
                            f05test::kExampleTitle + " program=\"f05toxyz " +
                            f05test::project_version() + "\"");
    if (!c.round_trip) continue;
    const ChildResult back = run_command({kPython, "-c",
                                          "import sys, ase.io\n"
                                          "sys.stdout.buffer.write(ase.io.read(sys.argv[1], "
                                          "format='extxyz').info['input'].encode())\n",
                                          "out.xyz"},
                                         shell_options(dir_.path(), {{"PYTHONUTF8", "1"}}));
    EXPECT_EQ(back.exit_status, 0) << back.errors;
    EXPECT_EQ(back.output, c.name);
  }
}

// The README's recipes, and the Open Babel example of --help, as given
// there: the SMILES alone on its line.
TEST(XyzPipes, ToOpenBabelAndFromAnotherProgram) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  const ChildResult help = run_command({kConverter, "--help"}, shell_options(dir.path()));
  const std::size_t example = help.output.find("  f05toxyz --xyz F05 - | obabel");
  ASSERT_NE(example, std::string::npos) << help.output;
  const std::size_t command = example + std::string_view("  f05toxyz").size();
  const ChildResult smiles =
      shell(dir.path(), quoted(kConverter) +
                            help.output.substr(command, help.output.find('\n', command) - command));
  EXPECT_EQ(smiles.exit_status, 0) << smiles.errors;
  EXPECT_EQ(smiles.output, "c1(ccccc1)Cl\n");

  const ChildResult in =
      shell(dir.path(), "cat F05 | " + quoted(kConverter) + " --xyz - water.xyz");
  EXPECT_EQ(in.exit_status, 0) << in.output;
  EXPECT_EQ(in.output, "");
  const ChildResult direct =
      run_command({kConverter, "--xyz", "F05", "direct.xyz"}, shell_options(dir.path()));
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
  EXPECT_EQ(problem.errors,
            "*** Data Not Found ***\r\n*** Data Not Found ***\r\n"
            "f05toxyz: empty: no coordinate block: the file is empty\n");

  const ChildResult missing =
      run_command({kConverter, "--xyz", "absent", "-"}, shell_options(dir.path()));
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors.rfind("*ERR* IO-21 ", 0), 0u) << missing.errors;
}

// A pipe as output is written line by line and never cut, as a device is.
TEST(XyzPipes, NamedFifoAsOutputIsNotCut) {
  TempDir dir;
  write_file(dir / "F05", example_input());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const ChildResult result =
      shell(dir.path(), "cat fifo > got & " + quoted(kConverter) + " F05 fifo; wait");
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

  const ChildResult piped =
      shell(dir.path(), "cat F05 | " + quoted(kConverter) + " --xyz - - > piped.xyz",
            {{"TMPDIR", dir.file("tmp")}});
  EXPECT_EQ(piped.exit_status, 0) << piped.errors;
  EXPECT_EQ(piped.errors, "");
  const ChildResult direct =
      run_command({kConverter, "--xyz", "F05", "direct.xyz"}, shell_options(dir.path()));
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
