// f05toxyz: converts ./F05 into ./F05quelt.xyz. Takes no arguments.
#include "conversion/run.h"
#include "platform/posix_platform.h"

int main() {
  platform::PosixPlatform system;
  return conversion::run_conversion(system);
}
