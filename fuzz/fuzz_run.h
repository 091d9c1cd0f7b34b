// One whole conversion in memory, driven by fuzz input, and the promises a
// user relies on checked afterwards. Shared by the libFuzzer target, its
// replay program and the regression test, so a saved input means the same
// everywhere.
//
// Input framing (bytes missing at the end read as 0):
//   byte 0  scene:  bits 0-1  old output: 0/1 plain, 2 read-only, 3 write-only
//                             (an old output exists only when the separator
//                             below is present)
//                   bit 2     F05 write-only (cannot be read)
//                   bit 3     F05 reached through the variable "f05"
//                   bit 4     F05 is a FIFO
//                   bits 5-6  standard output: 0 a file, 1 a terminal,
//                             2 a full device, 3 a file that takes only
//                             `limit` bytes
//                   bit 7     the output file takes only 4 * `limit` bytes
//   byte 1  fault:  bits 0-2  kind (see FaultKind)
//           files:  bits 3-5  something unusual (see Unusual)
//   byte 2          the platform call to fail, counted from 1 over every
//                   call that can fail; 0 injects nothing
//   byte 3          limit
//   then            the bytes of F05, up to kOutputSeparator; the bytes
//                   after it are the old F05quelt.xyz.
//
// A command line may come before all of this: kCommandLineMark, one byte
// whose bits 0-2 give the number of arguments (0 to 7), then one byte per
// argument choosing it from kArgumentWords (its value modulo their number). An input
// without the mark is the run without arguments. With "-" as the
// input, the F05 bytes are also what standard input (a pipe) holds.
//
// Or, in place of that mark, kWideCommandLineMark, one byte of the
// standard streams as the run is started with them (see StreamBits), one
// byte whose bits 0-2 give the number of arguments, then one byte per
// argument choosing it from kArgumentWords followed by kMoreArgumentWords.
//
// Or, in place of either mark, kOptionsCommandLineMark, the byte of
// standard streams (bits 4-6 choose how F05, standard input and every
// other input are compressed, see Compression), one byte whose bits 0-3
// give the number of arguments (0 to 15), then one byte per argument
// choosing it from kArgumentWords, kMoreArgumentWords and kOptionWords,
// in that order. A directory "dir" (also named "dir/") holds an F05 of
// the same bytes.
//
// In the F05 bytes and in the old output, kRepeatMark, two bytes giving a
// count (the low byte first), then a pattern up to the next kRepeatMark
// (or the end) stand for the pattern written count times; the bytes after
// that mark go on as before. So a short input holds 1,000 records or 1,025
// coordinate blocks. What a file expands to stops at kMaxExpandedSize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fault_injection.h"

namespace f05fuzz {

inline constexpr std::string_view kOutputSeparator = "\n@@F05quelt.xyz@@\n";
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::string_view kCommandLineMark = "@@argv@@";
inline constexpr std::size_t kMaxArguments = 7;

// The options and names a fuzzed command line is made of: every option,
// the scene's own files, files that do not exist, a device, a name with
// control bytes.
inline constexpr std::string_view kArgumentWords[] = {
    "--xyz",     "-",          "F05",       "F05quelt.xyz", "--",
    "--help",    "-h",         "--version", "--bogus",      "other.xyz",
    "input.f05", "absent.f05", "/dev/null", "-x",           "odd\x1b\xc2\x9bname",
    "--all",     "--last",     "--codata",  "--frame",      "2",
    "-2"};
inline constexpr std::size_t kArgumentWordCount = std::size(kArgumentWords);

inline constexpr std::string_view kWideCommandLineMark = "@@args@@";
inline constexpr std::string_view kRepeatMark = "@@rep@@";
inline constexpr std::size_t kMaxExpandedSize = std::size_t{1} << 18;
// The runs compared with one another are made for an input up to this size.
inline constexpr std::size_t kRelationsLimit = std::size_t{1} << 14;

// A name longer than any message keeps whole.
inline constexpr char kLongName[] =
    "long-"
    "012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789"
    ".f05";

// Names users give their files that a program may trip over; as the input,
// each holds the F05 bytes.
inline constexpr std::string_view kMoreArgumentWords[] = {
    "in put \"quoted\" back\\slash.f05",         // blanks, quotes and a backslash
    "\u202efed.50f",                             // U+202E, the right-to-left override
    "\u2066iso\u2069\u200f\u061c.f05",           // an isolate, marks
    "bad\xff\xfeutf8\xe9.f05",                   // not UTF-8
    "caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.f05",  // UTF-8 letters
    "-dash.f05",                                 // an option to the converter, unless after --
    "sub/dir/F05",                               // a path
    "F05QUELT.XYZ",                              // the output's name in other letters
    {kLongName, sizeof kLongName - 1},
};
inline constexpr std::size_t kMoreArgumentWordCount = std::size(kMoreArgumentWords);

inline constexpr std::string_view kOptionsCommandLineMark = "@@opts@@";
inline constexpr std::size_t kMaxOptionArguments = 15;

// The options of many inputs, summaries and frames by number, with their
// values; a directory standing for its F05.
inline constexpr std::string_view kOptionWords[] = {"-o",
                                                    "--output",
                                                    "--output=other.xyz",
                                                    "--keep-going",
                                                    "--report",
                                                    "json",
                                                    "json:report.json",
                                                    "json:-",
                                                    "--report=json",
                                                    "--report=json:report.json",
                                                    "--frame=1",
                                                    "--frame=-1",
                                                    "--frame=1025",
                                                    "--frame=-1030",
                                                    "1",
                                                    "-1",
                                                    "1025",
                                                    "dir",
                                                    "dir/",
                                                    "--frame=0",
                                                    "--report=xml",
                                                    "json:",
                                                    "--output=-",
                                                    "-1030"};
inline constexpr std::size_t kOptionWordCount = std::size(kOptionWords);

// How the inputs of a scene are compressed (bits 4-6 of the streams byte
// after kOptionsCommandLineMark; 5 to 7 are none).
enum class Compression : std::uint8_t { none, gzip, xz, bzip2, zstd };

// The byte of standard streams after kWideCommandLineMark.
enum StreamBits : std::uint8_t {
  kStandardInputClosed = 1,     // the null device in its place, as a guard puts it
  kStandardOutputClosed = 2,    // closed when the run started
  kStandardErrorClosed = 4,     // the null device in its place
  kStandardInputDirectory = 8,  // standard input open on a directory
};

enum class OldOutput : std::uint8_t { plain, read_only, write_only };
enum class StandardOutput : std::uint8_t { file, terminal, full, limited };

enum class FaultKind : std::uint8_t {
  eio,          // refused: EIO
  enospc,       // refused: ENOSPC
  short_write,  // a write takes half of what it was given, with no reason
  eacces,       // refused: EACCES
  eintr,        // refused: EINTR (the platform retries; this one got through)
  ebadf,        // refused: EBADF
  efbig,        // refused: EFBIG
  epipe,        // refused: EPIPE
};

enum class Unusual : std::uint8_t {
  none,
  input_absent,        // no F05 at all
  input_directory,     // F05 is a directory
  output_directory,    // F05quelt.xyz is a directory
  output_null_device,  // the variable F05quelt.xyz names /dev/null
  output_full_device,  // the variable F05quelt.xyz names /dev/full
  input_null_device,   // the variable F05 names /dev/null
  output_is_input,     // the variable F05quelt.xyz names F05 itself
};

struct Scene {
  std::string input;
  std::optional<std::string> old_output;
  OldOutput old_output_kind = OldOutput::plain;
  bool input_write_only = false;
  bool input_through_environment = false;
  bool input_fifo = false;
  StandardOutput standard_output = StandardOutput::file;
  bool output_capacity_limited = false;
  std::uint8_t limit = 0;
  FaultKind fault_kind = FaultKind::eio;
  Unusual unusual = Unusual::none;
  std::uint8_t fault_call = 0;  // 0: none
  // After the program's name; none: the traditional run.
  std::vector<std::string> arguments;
  std::uint8_t streams = 0;  // StreamBits
  // Framed with kWideCommandLineMark: the words of both tables.
  bool wide_command_line = false;
  // Framed with kOptionsCommandLineMark: the words of all three tables.
  bool options_command_line = false;
  Compression compression = Compression::none;
};

Scene parse_scene(const std::uint8_t* data, std::size_t size);
// The input bytes that give this scene back (for writing seeds).
std::string frame_scene(const Scene& scene);

struct Outcome {
  int exit_status = -1;
  std::string console;
  std::optional<std::string> output;  // the output file (F05quelt.xyz unless named) after the run
  std::optional<std::string> input_after;  // the input file (F05 unless named) after the run
  std::string errors;                      // standard error
  // Every file's bytes before and after the run, by name.
  std::vector<std::pair<std::string, std::string>> files_before;
  std::vector<std::pair<std::string, std::string>> files_after;
  std::vector<std::string> names_after;  // every file after the run
  std::vector<std::string> still_open;   // handles left open, by name
  bool standard_output_closed = false;
  std::uint64_t calls = 0;                          // platform calls that could fail
  std::vector<platform::testing::Call> call_kinds;  // those calls, in order
  bool fault_hit = false;                           // the chosen call was reached
  bool fault_on_standard_output = false;            // and it was a write to standard output
  bool fault_on_standard_error = false;             // or one to standard error
};

Outcome run_scene(const Scene& scene);

// Empty when every promise holds, else what broke, in words. For a scene
// without faults or limits this includes what must hold between runs of
// the same scene: the fixed and XYZ forms agree on every atom, the first
// frame of --all is the plain --xyz, its last frame is --last, --codata
// ends as the run without it; and a closed standard stream changes
// nothing but what can be seen.
std::string check_outcome(const Scene& scene, const Outcome& outcome);

// check_outcome, and the comparison of runs whatever the input's size.
std::string check_outcome_and_relations(const Scene& scene, const Outcome& outcome);

// The bytes in a compressed format (as they are when this build has no
// library for it).
std::string compressed(std::string_view bytes, Compression compression);

// A file's bytes with every repeat expanded (see kRepeatMark).
std::string expand_repeats(std::string_view bytes);

}  // namespace f05fuzz
