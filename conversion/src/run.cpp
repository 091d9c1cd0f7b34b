#include "conversion/run.h"

namespace conversion {
namespace {

using recordio::RecordFiles;

constexpr std::array<char, 4> kSignature = {'D', 'D', 'D', '1'};

bool open_files(RecordFiles& files) {
  if (files.open_unit(kInputUnit, "F05", "old", "sequential", "formatted").ended()) return false;
  return !files.open_unit(kOutputUnit, "F05quelt.xyz", "unknown", "sequential", "formatted")
              .ended();
}

// Positions the input on the signature record: rewinds and passes over the
// records before it (reading them again unless the record files can prove
// they need not). A failure here is not caught.
bool skip_records_before(RecordFiles& files, std::int32_t records_before) {
  if (files.rewind_unit(kInputUnit).ended()) return false;
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  return !files.skip_records(input, records_before).ended();
}

void run_stages(RecordFiles& files, RunState& state) {
  if (!open_files(files)) return;
  locate_coordinate_block(files, kSignature, state.records_before);
  if (files.ended()) return;
  if (!skip_records_before(files, state.records_before)) return;
  if (!read_coordinates(files, state)) return;
  if (!read_atomic_numbers(files, state)) return;
  static_cast<void>(write_coordinate_file(files, state));
}

}  // namespace

void report(RecordFiles& files, std::string_view message) {
  files.note_data_problem();
  if (recordio::Connection* console = files.console_output()) {
    static_cast<void>(files.write_record(*console, message));
  }
}

int run_conversion(platform::Platform& system) {
  // The tables are large and live for the whole run: static, and cleared
  // at the start of a second run in one process so that it starts alike
  // (the first finds them as built).
  static RunState state;
  static bool used = false;
  if (used) state = RunState{};
  used = true;
  RecordFiles files(system);
  run_stages(files, state);
  return files.end_run();  // the exit status, also when a stage ended the run
}

}  // namespace conversion
