#include "conversion/run.h"

namespace conversion {

int run_conversion(platform::Platform& system) {
  recordio::RecordFiles files(system);
  return files.end_run();
}

}  // namespace conversion
