// The command line: f05toxyz [--xyz] [--all | --last] [--codata] [--]
// [INPUT [OUTPUT]], --help, --version.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "conversion/run.h"

namespace conversion {

enum class Request : std::uint8_t { convert, help, version, usage_error };

enum class UsageError : std::uint8_t {
  none,
  unknown_option,
  too_many_operands,
  frames_without_xyz,  // --all, which only the standard XYZ form can hold
  all_and_last,        // the two choices of blocks together
};

struct CommandLine {
  Request request = Request::convert;
  RunOptions options;                   // for convert: form, input and output
  UsageError error = UsageError::none;  // for usage_error
  std::string_view offending;           // the argument that made it, as given
};

// The usage line, as --help and a usage error show it.
inline constexpr std::string_view kUsageLine =
    "Usage: f05toxyz [--xyz] [--all | --last] [--codata] [--] [INPUT [OUTPUT]]\n";

// Reads the arguments after the program name, left to right: --help (-h)
// and --version answer at once; any other argument that starts with '-'
// and is not "-" itself is an unknown option; "--" ends the options; the
// rest are operands, at most two (input, then output). --all without
// --xyz, or with --last, is a usage error once every argument is read.
// Does not allocate: the names point into the arguments.
CommandLine parse_command_line(std::span<const char* const> arguments);

// "f05toxyz: unknown option --bogus" and the like, without a line end.
std::string_view usage_error_words(UsageError error);

}  // namespace conversion
