// The frames of a structure file handed back in memory, for a caller in
// the same process (the Python module): the run of
// `f05toxyz --xyz [--all | --last] [--codata] INPUT` with its stages,
// checks, reports and diagnostics, each frame kept instead of written and
// the console kept instead of shown. One read at a time in a process: the
// run's tables are static.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run.h"
#include "platform/platform.h"

namespace conversion {

struct Frame {
  std::int32_t number = 0;                   // the block's place in the input, from 1
  std::vector<std::int32_t> atomic_numbers;  // as read
  // As the XYZ form writes them: "C", "Cl"; "X" for a number without one.
  std::vector<std::string> symbols;
  // x, y, z in ångström: the values of the text the XYZ form writes (six
  // fraction digits), each the nearest double to it; NaN for a value too
  // wide for the field, which the form writes as asterisks.
  std::vector<std::array<double, 3>> positions;
};

struct FramesRequest {
  std::string_view input;  // a file name, used as given; "-" is standard input
  Blocks blocks = Blocks::first;
  Factor factor = Factor::traditional;
};

struct FramesRead {
  int status = 0;             // the program's exit status: 0, 1 or 2
  std::vector<Frame> frames;  // status 0: the frames asked for, in input order
  std::string input;          // the input's name as messages show it ("standard input")
  std::string title;          // the first header record, without trailing blanks and CRs
  // The console's lines, as the program writes them without their line
  // ends: reports ("*** Read Error ***") and diagnostics ("*ERR* IO-21 ...").
  std::vector<std::string> reports;
  std::string code;                   // the first diagnostic's code ("IO-21"); empty without one
  std::vector<std::string> warnings;  // "f05toxyz: warning: ..." lines, without line ends
};

// Reads the input as the program would convert it with --xyz and the
// request's blocks and factor; nothing is written anywhere. Any outcome
// comes back in the result, never as an exception (short of memory).
FramesRead read_frames(platform::Platform& system, const FramesRequest& request);

}  // namespace conversion
