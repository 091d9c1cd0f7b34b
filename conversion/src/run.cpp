#include "conversion/run.h"

namespace conversion {
namespace {

using recordio::RecordFiles;

constexpr std::array<char, 4> kSignature = {'D', 'D', 'D', '1'};

// A name from the command line is used as given, "-" is the standard
// stream; without one the traditional name, which the environment may
// redirect.
recordio::Status open_file(RecordFiles& files, std::int32_t unit,
                           const std::optional<std::string_view>& given,
                           std::string_view traditional_name, std::string_view status,
                           recordio::StandardStream stream) {
  if (!given) return files.open_unit(unit, traditional_name, status, "sequential", "formatted");
  if (*given == "-") return files.open_standard_unit(unit, stream);
  return files.open_unit(unit, *given, status, "sequential", "formatted",
                         recordio::Naming::as_given);
}

// The input is read three times: one that cannot be repositioned is
// copied first, before the output is touched.
bool open_files(RecordFiles& files, const RunOptions& options) {
  // Data on standard output: every report and diagnostic, even one about
  // the input, goes to standard error.
  if (options.output == "-") files.console_to_standard_error();
  if (open_file(files, kInputUnit, options.input, "F05", "old", recordio::StandardStream::input)
          .ended()) {
    return false;
  }
  files.keep_console_out_of(kInputUnit);
  if (files.copy_if_not_repositionable(kInputUnit).ended()) return false;
  if (open_file(files, kOutputUnit, options.output, "F05quelt.xyz", "unknown",
                recordio::StandardStream::output)
          .ended()) {
    return false;
  }
  if (options.form == OutputForm::xyz) files.set_record_end(kOutputUnit, recordio::RecordEnd::lf);
  return true;
}

// Positions the input on the signature record: rewinds and passes over the
// records before it (reading them again unless the record files can prove
// they need not). A failure here is not caught.
bool skip_records_before(RecordFiles& files, std::int32_t records_before) {
  if (files.rewind_unit(kInputUnit).ended()) return false;
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  return !files.skip_records(input, records_before).ended();
}

void run_stages(RecordFiles& files, RunState& state, const RunOptions& options) {
  if (!open_files(files, options)) return;
  locate_coordinate_block(files, kSignature, state.records_before);
  if (files.ended()) return;
  if (!skip_records_before(files, state.records_before)) return;
  if (!read_coordinates(files, state)) return;
  if (!read_atomic_numbers(files, state)) return;
  if (options.form == OutputForm::xyz) {
    static_cast<void>(write_xyz_file(files, state, options.program));
  } else {
    static_cast<void>(write_coordinate_file(files, state));
  }
}

}  // namespace

void report(RecordFiles& files, std::string_view message) {
  files.note_data_problem();
  if (recordio::Connection* console = files.console_output()) {
    static_cast<void>(files.write_record(*console, message));
  }
}

int run_conversion(platform::Platform& system, const RunOptions& options) {
  // The tables are large and live for the whole run: static, and cleared
  // at the start of a second run in one process so that it starts alike
  // (the first finds them as built).
  static RunState state;
  static bool used = false;
  if (used) state = RunState{};
  used = true;
  RecordFiles files(system);
  run_stages(files, state, options);
  return files.end_run();  // the exit status, also when a stage ended the run
}

}  // namespace conversion
