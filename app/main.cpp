// f05toxyz: converts ./F05 into ./F05quelt.xyz.
//
// The converter takes no arguments. --help (-h) and --version answer on
// standard output and touch no file; every other argument is ignored, so
// callers that pass something stray keep getting a conversion.
#include <string_view>

#include "conversion/run.h"
#include "platform/system_platform.h"

#ifndef F05TOXYZ_VERSION
#error "F05TOXYZ_VERSION must be defined by the build (the project version)"
#endif

namespace {

constexpr std::string_view kUsage =
    "Usage: f05toxyz [--help | --version]\n"
    "\n"
    "Converts the structure file F05 in the current directory into\n"
    "F05quelt.xyz: a count line, then one line per atom with its number,\n"
    "element symbol and coordinates in angstrom. Any other argument is\n"
    "ignored.\n"
    "\n"
    "Environment (names match in any letter case):\n"
    "  F05           the file to read instead of F05\n"
    "  F05quelt.xyz  the file to write instead of F05quelt.xyz\n"
    "\n"
    "Exit status: 0 converted, 1 data problem reported (*** ... ***),\n"
    "2 diagnostic line written (*ERR*). See f05toxyz(1).\n";

constexpr std::string_view kVersion = "f05toxyz " F05TOXYZ_VERSION "\n";

enum class Request { convert, usage, version };

Request request_of(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return Request::usage;
    if (argument == "--version") return Request::version;
  }
  return Request::convert;
}

// 0 when the whole text went out; 2, as for any run whose standard output
// cannot be written, when it did not.
int answer(platform::Platform& system, std::string_view text) {
  system.start_io();
  const platform::Transferred put = system.write(system.standard_output(), text.data(), text.size());
  return put.count == text.size() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SystemPlatform system;
  // A file opened on a closed standard stream would get the console's lines.
  if (!system.guard_standard_streams()) return 2;
  switch (request_of(argc, argv)) {
    case Request::usage: return answer(system, kUsage);
    case Request::version: return answer(system, kVersion);
    case Request::convert: break;
  }
  return conversion::run_conversion(system);
}
