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
// version ("f05toxyz 1.3.0"), as --version and the XYZ comment line give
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
  one,    // the block RunOptions::frame names, as if it were the only one
};

// The factor from bohr to ångström.
enum class Factor : std::uint8_t {
  traditional,  // 0.5291772 in single precision, widened
  codata,       // the double nearest the CODATA 2018 bohr radius, 0.529177210903
};

// The summary a run gives besides its console.
enum class Report : std::uint8_t {
  none,
  json,  // one JSON object per input, a line each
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
  // For Blocks::one: 1 the first block, 2 the second, ...; -1 the last,
  // -2 the one before it, ... (--last is -1). Never 0.
  std::int32_t frame = 0;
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
  // --report json: on standard error, or into report_file (json:FILE).
  Report report = Report::none;
  std::optional<std::string_view> report_file;
  // -o with several inputs: those that converted are written, the others
  // reported, instead of nothing written.
  bool keep_going = false;
  // The console on standard error even though the output is a file (the
  // data of many inputs go to standard output at the end).
  bool console_to_standard_error = false;
};

// The whole run on the given system; gives the exit status.
int run_conversion(platform::Platform& system, const RunOptions& options = {});

// The run of one input with its summary (--report): run_conversion, then
// one JSON object for it. Gives the exit status.
int run_reported(platform::Platform& system, const RunOptions& options);

// Many inputs into one output (-o): options.output is the output, inputs
// the names as given ("-" standard input, a directory the F05 in it; none:
// the traditional F05). Each input is converted alone, in order, into a
// temporary file; the output is written whole at the end from those that
// converted, and only when all did unless options.keep_going. Gives the
// worst exit status of the inputs and of the writing.
int run_many(platform::Platform& system, const RunOptions& options,
             std::span<const std::string_view> inputs);

}  // namespace conversion
