// The stages of the run, in the order run.cpp calls them, with the run
// state they share. Each stage gives false when the run has ended (a
// report or a diagnostic was written and nothing more may be done), true
// otherwise; none of them throws that away. Private to the part, and to
// its tests and benchmarks (the target f05_conversion_private).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/run.h"
#include "recordio/records.h"

namespace conversion {

inline constexpr std::size_t kMaxAtoms = 1000;
inline constexpr std::int32_t kInputUnit = 5;
inline constexpr std::int32_t kOutputUnit = 7;

// The signature record's bytes at columns 17, 37, 57 and 65: the exponent
// letters of a coordinate record and the last digit of its tag.
inline constexpr std::array<char, 4> kSignature = {'D', 'D', 'D', '1'};

// The atom tables, indexed from 1 in input order (slot 0 unused).
struct AtomTables {
  std::array<double, kMaxAtoms + 1> x{}, y{}, z{};  // bohr
  std::array<std::int32_t, kMaxAtoms + 1> tag{};
  std::array<std::int32_t, kMaxAtoms + 1> atomic_number{};
  std::array<std::array<char, 2>, kMaxAtoms + 1> symbol{};  // two NUL bytes until set
};

// Where the atomic-number record that ended the run holds a malformed
// field, for a hint beside the diagnostic; record 0 when none did.
struct MalformedNumber {
  std::int32_t record = 0;
  std::uint32_t column = 0;  // the field's first
  std::array<char, 16> field{};
  std::uint32_t field_length = 0;
  std::string file;
  std::string_view field_text() const { return {field.data(), field_length}; }
};

// The structure's title: the first header record without its trailing
// blanks and CRs, as the atomic-number reader passes over it.
class Title {
 public:
  void set(std::string_view record);
  std::string_view view() const { return {bytes_.data(), length_}; }

 private:
  std::array<char, recordio::kRecordLength> bytes_{};
  std::size_t length_ = 0;
};

struct RunState {
  std::int32_t records_before = 0;
  std::int32_t atom_count = 0;
  AtomTables atoms;
  Title title;  // set by read_atomic_numbers
  MalformedNumber malformed;
  // Lines for standard error after the run (hints.h).
  std::string hints;
};

// The console reports of data problems, each spelled here once.
inline constexpr std::string_view kDataNotFound = "*** Data Not Found ***";
inline constexpr std::string_view kReadError = "*** Read Error ***";
inline constexpr std::string_view kTooManyAtoms = "*** Too Many Atoms ***";

// A console report of a data problem ("*** Data Not Found ***" ...).
void report(recordio::RecordFiles& files, std::string_view message);

// The search for a coordinate block: the first from the top of the file,
// whose absence is a data problem, or a further one, searched for from
// where the input stands, whose absence only ends the blocks.
enum class Search : std::uint8_t { first, further };

// Finds the signature record; records_before is left as the number of
// records before it (see the driver for the other outcomes). A failed read
// or a first search that finds nothing is reported as a data problem, and
// the run goes on unless writing the report failed. A further search that
// meets the end of the data reports nothing and leaves the input at its
// end of file.
[[nodiscard]] bool locate_coordinate_block(recordio::RecordFiles& files,
                                           std::array<char, 4> signature,
                                           std::int32_t& records_before,
                                           Search search = Search::first);

// How the reading of a coordinate block ended.
enum class BlockEnd : std::uint8_t {
  whole,       // at its terminator: the atom count is set
  cut,         // in the end of the data: "*** Data Not Found ***"
  unreadable,  // a record that does not decode, or a refused read: "*** Read Error ***" first
  too_many,    // no terminator in the last slot: "*** Too Many Atoms ***"
  run_ended,   // a diagnostic ended the run
};

// Whether the block's last record may be one the end of the data cut: a
// record without its line end that stops before the tag's last column is
// then no record of the block but the data running out. After a failed
// search the block is the file's last record, read as it stands.
enum class LastRecord : std::uint8_t { may_be_cut, as_it_stands };

// Reads the coordinate block into the tables and sets the atom count
// (whole), reporting nothing.
BlockEnd read_coordinates(recordio::RecordFiles& files, RunState& state,
                          LastRecord last = LastRecord::may_be_cut);

// After a block that could not be read to its end (unreadable, too many
// atoms): passes over its other records, up to one whose tag field reads
// 0 (its terminator, or the first record after it that is blank there),
// so that the search for the next block does not take a record of this
// one, whose tag ends in 1, for its start. A failed read ends it there.
// false: the run has ended.
[[nodiscard]] bool pass_block_rest(recordio::RecordFiles& files);

// The reports of a block that is not whole, naming its frame unless it is
// 0 or 1 ("*** Frame 2: Read Error ***"). false: writing them ended the
// run.
bool report_block(recordio::RecordFiles& files, BlockEnd end, std::int32_t frame);

// A report of its own words ("*** Frame 3 Has 11 Atoms, Frame 1 Has 12 ***").
void report_counts(recordio::RecordFiles& files, std::int32_t frame, std::int32_t atoms,
                   std::int32_t first_atoms);

// What makes a sound file look wrong, for a warning; the run goes on.
// The tags of the block are not 1, 2, ..., n in order: its first record may
// be damaged, and the search took a later one for the start.
bool tags_out_of_order(const RunState& state);

// The atomic-number records the atom count needs: one per eight atoms,
// and one even for none.
std::int32_t atomic_number_records(std::int32_t atom_count);

// Reads the atomic numbers after the four header records, and the first
// of them as the title. false: the run has ended. numbers_beyond, when given, is set to the record
// (counted from the file's first) that shows the block may be cut short: the last one read when it
// holds a number in a field after the last atom's, else the next one when it holds atomic numbers
// too (eight valid integer fields, not all blank); 0 when neither.
[[nodiscard]] bool read_atomic_numbers(recordio::RecordFiles& files, RunState& state,
                                       std::int32_t* numbers_beyond = nullptr);

// Writes the count line and one line per atom. false: the run has ended.
[[nodiscard]] bool write_coordinate_file(recordio::RecordFiles& files, RunState& state,
                                         Factor factor = Factor::traditional);

// What the comment line of a standard XYZ frame says besides the columns
// and the input's name.
struct XyzComment {
  std::string_view program;
  Factor factor = Factor::traditional;  // named unless traditional
  std::int32_t frame = 0;               // the block's number in its input; named unless 0
  std::int32_t of = 0;                  // the input's number of blocks; named unless 0 (not known)
  std::int32_t index = 0;  // the frame's place in a file of many inputs; named unless 0
  std::string_view title;  // the input's title record
};

// The same atoms in the standard XYZ form: the count, a comment line of
// extended-XYZ key=value pairs (the columns, the frame, the block count,
// the place in the file, the factor, the input's name, the program, the
// title), then per atom its symbol ("X" for an atomic
// number without one) and X, Y, Z in ångström, F-edited with six fraction
// digits in 17 columns and written without the leading blanks. false: the
// run has ended.
[[nodiscard]] bool write_xyz_file(recordio::RecordFiles& files, RunState& state,
                                  const XyzComment& comment);

// Where a run's frames go when they are handed back rather than written
// (frames.cpp): each frame's atoms as the output writer would take them,
// the atomic numbers read, the coordinates in bohr.
class FrameSink {
 public:
  // frame: the block's place in the input, from 1. false: the run has
  // ended.
  [[nodiscard]] virtual bool take(recordio::RecordFiles& files, const RunState& state,
                                  std::int32_t frame) = 0;

 protected:
  ~FrameSink() = default;
};

// The run of the standard XYZ form with the frames handed to sink instead
// of written: no output is opened; the checks, reports and diagnostics are
// the run's. Gives the exit status.
int run_conversion(platform::Platform& system, const RunOptions& options, FrameSink& sink);

}  // namespace conversion
