// The conversion of "F05" into "F05quelt.xyz": the run driver, its run
// state, and the stages it calls in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "recordio/records.h"

namespace conversion {

inline constexpr std::size_t kMaxAtoms = 1000;
inline constexpr std::int32_t kInputUnit = 5;
inline constexpr std::int32_t kOutputUnit = 7;

// The atom tables, indexed from 1 in input order (slot 0 unused).
struct AtomTables {
  std::array<double, kMaxAtoms + 1> x{}, y{}, z{};  // bohr
  std::array<std::int32_t, kMaxAtoms + 1> tag{};
  std::array<std::int32_t, kMaxAtoms + 1> atomic_number{};
  std::array<std::array<char, 2>, kMaxAtoms + 1> symbol{};  // two NUL bytes until set
};

struct RunState {
  std::int32_t records_before = 0;
  std::int32_t atom_count = 0;
  AtomTables atoms;
};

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

// A console report of a data problem ("*** Data Not Found ***" ...).
void report(recordio::RecordFiles& files, std::string_view message);

// The search for a coordinate block: the first from the top of the file,
// whose absence is a data problem, or a further one, searched for from
// where the input stands, whose absence only ends the blocks.
enum class Search : std::uint8_t { first, further };

// Finds the signature record; records_before is left as the number of
// records before it (see the driver for the other outcomes). Never ends the
// run. A further search that meets the end of the data reports nothing and
// leaves the input at its end of file.
void locate_coordinate_block(recordio::RecordFiles& files, std::array<char, 4> signature,
                             std::int32_t& records_before, Search search = Search::first);

// Reads the coordinate block into the tables and sets the atom count.
// false: the run has ended (a report was written; from frame 2 on, each
// report names the frame: "*** Frame 2: Read Error ***").
bool read_coordinates(recordio::RecordFiles& files, RunState& state, std::int32_t frame = 0);

// What makes a sound file look wrong, for a warning; the run goes on.
// The tags of the block are not 1, 2, ..., n in order: its first record may
// be damaged, and the search took a later one for the start.
bool tags_out_of_order(const RunState& state);
// The last atomic-number record read holds a number in a field after the
// last atom's: the block may be cut short.
bool numbers_after_last_atom(const RunState& state);

// Reads the atomic numbers after the four header records.
// false: the run has ended.
bool read_atomic_numbers(recordio::RecordFiles& files, RunState& state);

// Writes the count line and one line per atom. false: the run has ended.
bool write_coordinate_file(recordio::RecordFiles& files, RunState& state,
                           Factor factor = Factor::traditional);

// What the comment line of a standard XYZ frame says besides the columns
// and the input's name.
struct XyzComment {
  std::string_view program;
  Factor factor = Factor::traditional;  // named unless traditional
  std::int32_t frame = 0;               // named unless 0
};

// The same atoms in the standard XYZ form: the count, a comment line of
// extended-XYZ key=value pairs (the columns, the frame, the factor, the
// input's name, the program), then per atom its symbol ("X" for an atomic
// number without one) and X, Y, Z in ångström, F-edited with six fraction
// digits in 17 columns and written without the leading blanks. false: the
// run has ended.
bool write_xyz_file(recordio::RecordFiles& files, RunState& state, const XyzComment& comment);

}  // namespace conversion
