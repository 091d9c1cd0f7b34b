// The whole program once its standard streams are guarded: the command
// line read, then --help, --version, a usage error or the conversion.
#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"

namespace conversion {

// arguments: those after the program's own name. program: its name and
// version ("f05toxyz 1.1.0"), as --version and the XYZ comment line give
// them. Gives the exit status.
int run_program(platform::Platform& system, std::span<const char* const> arguments,
                std::string_view program);

}  // namespace conversion
