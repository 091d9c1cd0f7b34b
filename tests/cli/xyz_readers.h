// XYZ text as the tests read it, and every frame of a file as Open Babel,
// ASE, MDAnalysis, PyMOL and RDKit (Debian's packages) read it back.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace cli_test {

using f05test::ChildResult;
using f05test::lines_of;
using f05test::run_command;
using f05test::shell_options;
using f05test::write_file;

inline const std::string kPython = "/usr/bin/python3";  // Debian's, where python3-ase is
inline const std::string kObabel = "/usr/bin/obabel";

struct Atom {
  std::string symbol;
  double position[3];
  std::string digits[3];  // as written
};

inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// Count line, comment, then "symbol x y z" lines; nullopt-like empty on a
// malformed file (with a failure noted).
inline std::vector<Atom> parse_xyz(const std::string& text, std::string* comment = nullptr) {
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

// Every frame of a file as one of the tools reads it: "ase" (extended XYZ,
// index=':'), "mdanalysis" (a trajectory), "pymol" (states, headless),
// "rdkit" (one molecule) or "obabel" (molecules).
inline std::vector<std::vector<Atom>> read_frames(const std::string& dir, const std::string& file,
                                                  const std::string& tool) {
  std::vector<std::string> argv;
  const std::string print_frames =
      "def show(frames):\n"
      "    for symbols, positions in frames:\n"
      "        print(len(symbols)); print(tool)\n"
      "        for s, p in zip(symbols, positions):\n"
      "            print(s, *(repr(float(v)) for v in p))\n";
  if (tool == "obabel") {
    argv = {kObabel, "-ixyz", file, "-oxyz"};
  } else if (tool == "pymol") {
    const std::string script = "tool = 'pymol'\n" + print_frames +
                               "from pymol import cmd\n"
                               "cmd.load(sys.argv[1], 'm')\n"
                               "show([([a.symbol for a in cmd.get_model('m', state=k).atom], "
                               "cmd.get_coords('m', state=k))\n"
                               "      for k in range(1, cmd.count_states('m') + 1)])\n";
    write_file(dir + "/read_frames.py", "import sys\n" + script);
    argv = {"/usr/bin/pymol", "-cq", "read_frames.py", "--", file};
  } else {
    const std::string script =
        "import sys\ntool = sys.argv[2]\n" + print_frames +
        "if tool == 'ase':\n"
        "    import ase.io\n"
        "    show([(a.get_chemical_symbols(), a.positions) for a in ase.io.read(sys.argv[1], "
        "index=':', format='extxyz')])\n"
        "elif tool == 'mdanalysis':\n"
        "    import MDAnalysis\n"
        "    u = MDAnalysis.Universe(sys.argv[1], format='XYZ')\n"
        "    show([(list(u.atoms.names), ts.positions.copy()) for ts in u.trajectory])\n"
        "else:\n"
        "    from rdkit import Chem\n"
        "    m = Chem.MolFromXYZFile(sys.argv[1])\n"
        "    show([([a.GetSymbol() for a in m.GetAtoms()], m.GetConformer().GetPositions())])\n";
    argv = {kPython, "-c", script, file, tool};
  }
  // Debian's Python, where the tools are, whatever PATH the tests inherit.
  const ChildResult result = run_command(argv, shell_options(dir, {{"PATH", "/usr/bin:/bin"}}));
  EXPECT_EQ(result.exit_status, 0) << tool << ": " << result.errors;
  std::vector<std::vector<Atom>> frames;
  const std::vector<std::string> lines = lines_of(result.output);
  for (std::size_t at = 0; at < lines.size();) {
    // Skip what a tool prints besides (PyMOL's own lines).
    if (lines[at].empty() || lines[at].find_first_not_of("0123456789") != std::string::npos) {
      ++at;
      continue;
    }
    const std::size_t count = std::stoul(lines[at]);
    if (at + 2 + count > lines.size()) break;
    std::string frame;
    for (std::size_t i = at; i < at + 2 + count; ++i) frame += lines[i] + "\n";
    frames.push_back(parse_xyz(frame));
    at += 2 + count;
  }
  return frames;
}

// Every atom read back: count, symbols, positions.
inline void expect_read_back(const std::vector<Atom>& written, const std::vector<Atom>& read,
                             const char* tool, double tolerance) {
  ASSERT_EQ(read.size(), written.size()) << tool;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Open Babel writes its dummy atom as '*'.
    const std::string symbol = read[i].symbol == "*" ? "X" : read[i].symbol;
    EXPECT_EQ(symbol, written[i].symbol) << tool << ", atom " << i + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      // A negative tolerance: single precision, relative.
      const double allowed =
          tolerance >= 0 ? tolerance : 1e-6 + std::abs(written[i].position[k]) * 1.2e-7;
      EXPECT_NEAR(read[i].position[k], written[i].position[k], allowed)
          << tool << ", atom " << i + 1 << " axis " << k;
    }
  }
}

}  // namespace cli_test
