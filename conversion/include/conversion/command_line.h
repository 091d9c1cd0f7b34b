// The command line: f05toxyz [--xyz] [--all | --last | --frame N]
// [--codata] [--report json[:FILE]] [--] [INPUT [OUTPUT]], or with -o OUT
// any number of inputs into one file; --help, --version.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "conversion/run.h"

namespace conversion {

enum class Request : std::uint8_t { convert, help, version, usage_error };

enum class UsageError : std::uint8_t {
  none,
  unknown_option,
  too_many_operands,
  frames_without_xyz,  // --all, which only the standard XYZ form can hold
  all_and_last,        // the two choices of blocks together
  frame_and_blocks,    // --frame beside --all or --last
  frame_missing,       // --frame as the last argument
  bad_frame,           // --frame with a value that is no frame number
  missing_value,       // -o or --report last, with nothing after it
  output_twice,        // -o given again
  fixed_many_inputs,   // a second input to the fixed columns, which hold one structure
  unknown_report,      // --report with a form other than json or json:FILE
};

struct CommandLine {
  Request request = Request::convert;
  RunOptions options;                   // for convert: form, input and output
  UsageError error = UsageError::none;  // for usage_error
  std::string_view offending;           // the argument that made it, as given
  // -o OUT: every operand is an input, all of them written into OUT
  // (options.output); options.input is the first of them.
  bool many = false;
};

// The usage lines, as --help and a usage error show them.
inline constexpr std::string_view kUsageLine =
    "Usage: f05toxyz [--xyz] [--all | --last | --frame N] [--codata]\n"
    "                [--report json[:FILE]] [--] [INPUT [OUTPUT]]\n"
    "       f05toxyz --xyz [--all | --last | --frame N] [--codata]\n"
    "                [--report json[:FILE]] [--keep-going] -o OUT [--] INPUT...\n";

// Reads the arguments after the program name, left to right: --help (-h)
// and --version answer at once; --frame takes the next argument as its
// number (or --frame=N), as -o and --report take theirs (or the text after
// "--output=", "--report="); any other argument that starts with '-' and
// is not "-" itself is an unknown option; "--" ends the options; the rest
// are operands: without -o at most two (input, then output; a third is
// refused where it stands unless -o came before it), with -o any number
// of inputs. --all with --last, or --frame with either, is a usage error
// where it stands; --all without --xyz, and a second input without --xyz,
// once every argument is read. Does not allocate: the names point into
// the arguments.
CommandLine parse_command_line(std::span<const char* const> arguments);

// The operands of a command line read as parse_command_line reads it: with
// -o, the inputs in order.
std::vector<std::string_view> operands_of(std::span<const char* const> arguments);

// "f05toxyz: unknown option --bogus" and the like, without a line end.
std::string_view usage_error_words(UsageError error);

}  // namespace conversion
