// The Platform of the system this build is for: POSIX.
#pragma once

#include "platform/posix_platform.h"

namespace platform {

using SystemPlatform = PosixPlatform;

}  // namespace platform
