// The summary of a run for a program to read (--report json): one JSON
// object per input, a line each, on standard error or into a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/run.h"
#include "platform/platform.h"

namespace conversion {

struct InputSummary {
  std::string input;                  // the name as the run opened it ("standard input" for "-")
  int status = 0;                     // the exit status the input's conversion gave
  std::int32_t frames = 0;            // frames converted (1 for the fixed columns)
  std::int32_t atoms = 0;             // the atoms of each
  std::vector<std::string> warnings;  // "f05toxyz: warning: ..." lines, as written
  std::vector<std::string> reports;   // every other console line: reports, diagnostics, hints
  std::optional<std::string> output;  // the file that holds the frames; none: not written
};

// The console lines of a run sorted into the summary's warnings and reports.
void sort_lines(const std::vector<std::string>& lines, InputSummary& summary);

// {"input":...,"status":0,"frames":1,"atoms":12,"warnings":[],"reports":[],
// "output":"F05quelt.xyz"} and LF. Names and lines are JSON strings: valid
// printable UTF-8 as it stands, control characters as \u00hh, and a byte
// that is not part of valid UTF-8 as the four characters \xhh.
std::string json_line(const InputSummary& summary);

// The lines on standard error, or into the file options.report_file (made
// anew, "-" standard output). Gives 0, or 2 when they could not be written
// (said on standard error).
int write_summaries(platform::Platform& system, const RunOptions& options,
                    std::span<const InputSummary> summaries);

// The names a run opens: the name given ("-" is the standard stream), or
// the traditional one as the environment may redirect it.
std::string input_name(platform::Platform& system, const std::optional<std::string_view>& given);
std::string output_name(platform::Platform& system, const std::optional<std::string_view>& given);

// Text and LF on standard error; dropped when it cannot be written.
void say(platform::Platform& system, std::string_view text);

// A name as messages show it (control bytes escaped).
std::string shown(std::string_view name);

}  // namespace conversion
