// The whole program: the command line read, and the answers --help,
// --version and a usage error give, or the run.
#include "conversion/run.h"

#include <algorithm>
#include <array>

#include "conversion/command_line.h"
#include "recordio/shown_name.h"
#include "text.h"

namespace conversion {
namespace {

// The help text after its first line, the usage line a usage error shows.
constexpr std::string_view kHelpAfterUsage =
    "       f05toxyz --help | -h | --version\n"
    "\n"
    "Converts the structure file INPUT (default F05) into OUTPUT (default\n"
    "F05quelt.xyz); '-' is standard input or standard output. With -o, every\n"
    "INPUT (a file, '-', or a directory holding F05) goes into the one file\n"
    "OUT, frame after frame in the order given.\n"
    "\n"
    "Without --xyz: a count line, then one line per atom with its number,\n"
    "element symbol and coordinates in angstrom, in fixed columns, CR LF.\n"
    "With --xyz: the standard XYZ form that chemistry tools read: the count,\n"
    "an extended-XYZ comment line, then 'symbol x y z' per atom, LF.\n"
    "\n"
    "  --xyz      write standard XYZ\n"
    "  --all      every coordinate block, one frame each (with --xyz only)\n"
    "  --frame N  coordinate block N alone: 1 the first, 2 the second, ...,\n"
    "             -1 the last, -2 the one before it; without these, the first\n"
    "  --last     the last coordinate block alone, as --frame -1 (of a geometry\n"
    "             optimisation the last step written, converged or not)\n"
    "  --codata   the CODATA 2018 bohr radius, 0.529177210903 angstrom,\n"
    "             instead of the traditional 0.5291772 in single precision\n"
    "  -o OUT, --output OUT\n"
    "             every INPUT into OUT (with --xyz for more than one; before\n"
    "             the third INPUT); OUT is written only when every INPUT\n"
    "             converted, and is otherwise left as it was\n"
    "  --keep-going  with -o: write the INPUTs that converted, report the others\n"
    "  --report json       one JSON object per input on standard error\n"
    "  --report json:FILE  the same into FILE ('-' standard output)\n"
    "  --         end of options (a file name may then start with '-')\n"
    "  -h, --help this text;  --version  the version\n"
    "\n"
    "Environment (names match in any letter case; a name given as an\n"
    "argument wins):\n"
    "  F05           the file to read instead of F05\n"
    "  F05quelt.xyz  the file to write instead of F05quelt.xyz\n"
    "  TMPDIR        where a copy of an input that is a pipe is kept\n"
    "\n"
    "Examples:\n"
    "  f05toxyz --xyz F05 - | obabel -ixyz -osmi -xn\n"
    "  f05toxyz --xyz --all F05 steps.xyz\n"
    "  f05toxyz --xyz --last -o converged.xyz run*/\n"
    "  some-program | f05toxyz --xyz - water.xyz\n"
    "\n"
    "Reports (*** ... ***) and diagnostics (*ERR*) go to standard output, or\n"
    "to standard error when OUTPUT is '-', in lines ending in CR LF; usage\n"
    "errors and warnings (f05toxyz: warning: ...) go to standard error, and\n"
    "this text, like --version, ends its lines in LF.\n"
    "Exit status: 0 converted, 1 data problem reported (*** ... ***),\n"
    "2 diagnostic line written (*ERR*) or usage error; with -o the worst of\n"
    "the inputs'. After a data problem only a run without --xyz, --all,\n"
    "--last, --frame and -o writes its output (as it always did); the\n"
    "others leave it as it was. See f05toxyz(1).\n";

constexpr auto kHelpBytes = [] {
  std::array<char, kUsageLine.size() + kHelpAfterUsage.size()> bytes{};
  std::copy(kUsageLine.begin(), kUsageLine.end(), bytes.begin());
  std::copy(kHelpAfterUsage.begin(), kHelpAfterUsage.end(), bytes.begin() + kUsageLine.size());
  return bytes;
}();
constexpr std::string_view kHelp(kHelpBytes.data(), kHelpBytes.size());

// Whether the whole text went out.
bool put(platform::Platform& system, platform::Handle handle, std::string_view text) {
  return system.write(handle, text.data(), text.size()).count == text.size();
}

// 0 when the whole text went out; 2, as for any run whose standard output
// cannot be written, when it did not or when standard output was closed
// (the text would have gone to the null device the guard put there).
int answer(platform::Platform& system, std::string_view text) {
  system.start_io();
  if (system.started_without(system.standard_output())) return 2;
  return put(system, system.standard_output(), text) ? 0 : 2;
}

// An argument as a usage error echoes it: its control bytes escaped as a
// diagnostic escapes those of a file name, so that it can neither break
// the message's line nor send the terminal a sequence. Runs of bytes that
// stand as they are go out whole.
bool put_shown(platform::Platform& system, platform::Handle handle, std::string_view text) {
  std::size_t run = 0;  // where the run of bytes not yet written starts
  std::size_t i = 0;
  while (i < text.size()) {
    const recordio::ShownPiece piece(text.substr(i));
    i += piece.consumed();
    if (!piece.escaped()) continue;
    if (!put(system, handle, text.substr(run, i - 1 - run)) || !put(system, handle, piece.view())) {
      return false;
    }
    run = i;
  }
  return put(system, handle, text.substr(run));
}

// A usage error opens no file: the message and the usage line on standard
// error, status 2.
int refuse(platform::Platform& system, const CommandLine& line) {
  system.start_io();
  const platform::Handle err = system.standard_error();
  (void)(put(system, err, usage_error_words(line.error)) &&
         put_shown(system, err, line.offending) && put(system, err, "\n") &&
         put(system, err, kUsageLine));
  return 2;
}

}  // namespace

int run_program(platform::Platform& system, std::span<const char* const> arguments,
                std::string_view program) {
  CommandLine line = parse_command_line(arguments);
  switch (line.request) {
    case Request::help: return answer(system, kHelp);
    case Request::version: {
      // The program's name and version on a line of their own, in one write.
      TextOf<128> text;
      return answer(system, text.add(program.substr(0, text.room() - 1)).add("\n").view());
    }
    case Request::usage_error: return refuse(system, line);
    case Request::convert: break;
  }
  line.options.program = program;
  if (line.many) {
    const std::vector<std::string_view> inputs = operands_of(arguments);
    // The fixed columns hold one structure: one input, as without -o.
    if (line.options.form == OutputForm::xyz) return run_many(system, line.options, inputs);
  }
  if (line.options.report != Report::none) return run_reported(system, line.options);
  return run_conversion(system, line.options);
}

}  // namespace conversion
