// The Platform of the system this build is for: Windows.
#pragma once

#include "platform/windows_platform.h"

namespace platform {

using SystemPlatform = WindowsPlatform;

}  // namespace platform
