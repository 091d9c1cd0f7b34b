// f05toxyz: converts a structure file (./F05 unless named) into
// coordinates (./F05quelt.xyz unless named), in the traditional fixed
// columns or, with --xyz, in the standard XYZ form.
#include <span>
#include <string_view>

#include "conversion/run.h"
#include "platform/system_platform.h"

#ifndef F05TOXYZ_VERSION
#error "F05TOXYZ_VERSION must be defined by the build (the project version)"
#endif

namespace {

constexpr std::string_view kProgram = "f05toxyz " F05TOXYZ_VERSION;

}  // namespace

int main(int argc, char** argv) {
  platform::SystemPlatform system;
  // A file opened on a closed standard stream would get the console's lines.
  if (!system.guard_standard_streams()) return 2;
  const std::span<const char* const> arguments(argv + 1,
                                               argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  return conversion::run_program(system, arguments, kProgram);
}
