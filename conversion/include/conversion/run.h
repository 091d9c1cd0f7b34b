// The conversion of "F05" into "F05quelt.xyz" as the app sees it: the
// whole program (the command line, the answers --help, --version and a
// usage error give, or the run), what the command line may choose, and the
// run itself. The stages the run calls are private to the part
// (src/stages.h); the command line's reading is conversion/command_line.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace conversion {

// The whole program once its standard streams are guarded: the command
// line read, then --help, --version, a usage error or the conversion.
// arguments: those after the program's own name. program: its name and
// version ("f05toxyz 1.2.0"), as --version and the XYZ comment line give
// them. Gives the exit status.
int run_program(platform::Platform& system, std::span<const char* const> arguments,
                std::string_view program);

enum class OutputForm : std::uint8_t {
  fixed_columns,  // the traditional count line and numbered atom lines, CR LF
  xyz,            // standard XYZ: count, extended-XYZ comment, symbol x y z; LF
};

// Which coordinate blocks are converted.
enum class Blocks : std::uint8_t {
  first,  // the first, as always
  all,    // every block, one frame each (standard XYZ only)
  last,   // the last, as if it were the only one
};

// The factor from bohr to ångström.
enum class Factor : std::uint8_t {
  traditional,  // 0.5291772 in single precision, widened
  codata,       // the double nearest the CODATA 2018 bohr radius, 0.529177210903
};

// What a run wrote, for a summary.
struct RunCounts {
  std::int32_t frames = 0;  // frames written (1 for the fixed columns); 0 until written
  std::int32_t atoms = 0;   // the atoms of each
};

// What the command line chose. The defaults are the traditional run.
struct RunOptions {
  OutputForm form = OutputForm::fixed_columns;
  Blocks blocks = Blocks::first;
  Factor factor = Factor::traditional;
  // A file named on the command line, used as given (the environment is
  // not asked); "-" is standard input or standard output. None: "F05" and
  // "F05quelt.xyz", which variables of those names can redirect.
  std::optional<std::string_view> input;
  std::optional<std::string_view> output;
  // The program and its version, for the XYZ comment line.
  std::string_view program;
  // In a file of many inputs (-o), the place of this run's first frame in
  // it, counted from 1; every frame then names its block and its place.
  // 0: a file of one input.
  std::int32_t first_index = 0;
  // Filled with what was written, when given.
  RunCounts* counts = nullptr;
};

// The whole run on the given system; gives the exit status.
int run_conversion(platform::Platform& system, const RunOptions& options = {});

}  // namespace conversion
