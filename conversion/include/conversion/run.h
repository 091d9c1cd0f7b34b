// The conversion of "F05" into "F05quelt.xyz": what the command line may
// choose, and the run. The stages the run calls are private to the part
// (src/stages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace conversion {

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
};

// The whole run on the given system; gives the exit status.
int run_conversion(platform::Platform& system, const RunOptions& options = {});

}  // namespace conversion
