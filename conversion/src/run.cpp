// The run: the files opened, the first coordinate block searched for, and
// the stages of the mode asked for in their order; the exit status.
#include "blocks.h"
#include "hints.h"
#include "stages.h"
#include "warnings.h"

namespace conversion {
namespace {

using recordio::RecordFiles;

// A name from the command line is used as given, "-" is the standard
// stream; without one the traditional name, which the environment may
// redirect.
recordio::Status open_file(RecordFiles& files, std::int32_t unit,
                           const std::optional<std::string_view>& given,
                           std::string_view traditional_name, recordio::OpenStatus status,
                           recordio::StandardStream stream) {
  if (!given) return files.open_unit(unit, traditional_name, status);
  if (*given == "-") return files.open_standard_unit(unit, stream);
  return files.open_unit(unit, *given, status, recordio::Naming::as_given);
}

// A stream is read once: what a later pass reads again is the header and
// atomic-number records (the most the tables can need) and the block
// found. --frame N and --last take their block as the check reads it, the
// last one searched for; --all, and --frame counted back from the end
// past the last block, read blocks again after the check: the whole
// stream is kept. (Kept by blocks alone, a piece a search kept may end
// inside a record, and the pass that searches again joins it to the next
// record kept: a block's signature record, lost.)
constexpr std::uint64_t kRereadRecords = 4 + (kMaxAtoms + 7) / 8;

recordio::Rereading rereading(const RunOptions& options) {
  const bool taken_as_read =
      options.blocks == Blocks::first ||
      (options.blocks == Blocks::one && (options.frame > 0 || options.frame == -1));
  if (!taken_as_read) return {};  // everything
  return {kRereadRecords, false};
}

// The input is read three times: one that cannot be repositioned, or a
// compressed one, is read once, keeping what is read again. The output is
// found first: what its name leads to is settled when the run starts.
// Frames handed back need no output.
bool open_files(platform::Platform& system, RecordFiles& files, const RunOptions& options,
                bool output, std::string& hints) {
  // Data on standard output: every report and diagnostic, even one about
  // the input, goes to standard error.
  if (options.output == "-" || options.console_to_standard_error) {
    files.console().console_to_standard_error();
  }
  if (open_file(files, kInputUnit, options.input, "F05", recordio::OpenStatus::old,
                recordio::StandardStream::input)
          .ended()) {
    if (!options.input) hint_redirection(system, "F05", hints);
    return false;
  }
  files.console().keep_console_out_of(kInputUnit);
  if (output && open_file(files, kOutputUnit, options.output, "F05quelt.xyz",
                          recordio::OpenStatus::unknown, recordio::StandardStream::output)
                    .ended()) {
    if (!options.output) hint_redirection(system, "F05quelt.xyz", hints);
    return false;
  }
  if (files.read_once_if_stream(kInputUnit, rereading(options)).ended()) return false;
  if (!output) return true;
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

// The traditional run: the fixed columns of the first block. Only it
// writes after a data problem (the count line of 0 after a failed search);
// every other run writes nothing then.
bool traditional(const RunOptions& options) {
  return options.form == OutputForm::fixed_columns && options.blocks == Blocks::first;
}

// The stages in order. false: one of them ended the run, or a data problem
// leaves nothing to write.
bool run_stages(platform::Platform& system, RecordFiles& files, RunState& state, RunState& block,
                const RunOptions& options, FrameSink* sink) {
  if (!traditional(options)) files.console().keep_output_only_when_sound();
  if (!open_files(system, files, options, sink == nullptr, state.hints)) return false;
  if (!locate_coordinate_block(files, kSignature, state.records_before)) return false;
  const bool found = files.console().exit_status() == 0;
  const RecordFiles::RecordMark first = files.mark_record(*files.unit_connection(kInputUnit));
  if (!skip_records_before(files, state.records_before)) return false;
  if (!found) {
    // The search has read the whole file in vain: as it always did, the
    // run goes on reading coordinates from the last record of the file.
    const BlockEnd end = read_coordinates(files, state, LastRecord::as_it_stands);
    if (end != BlockEnd::whole) static_cast<void>(report_block(files, end, 0));
    // Once that record is read: the hint goes back to the first records,
    // which a stream keeps.
    hint_no_block(files, std::int64_t{state.records_before} + 1, state.hints);
    if (end != BlockEnd::whole || !traditional(options)) return false;
    if (!read_atomic_numbers(files, state)) return hint_of_numbers(state);
    if (!write_coordinate_file(files, state, options.factor)) return false;
    counted(options, 1, state.atom_count);
    return true;
  }
  if (options.blocks != Blocks::first) {
    return convert_frames(system, files, state, block, options, first, sink);
  }
  const BlockEnd end = read_coordinates(files, state);
  if (end != BlockEnd::whole) return static_cast<void>(report_block(files, end, 0)), false;
  warn_of_tags(system, files, state, state.records_before + 1, 0);
  std::int32_t beyond = 0;
  if (!read_atomic_numbers(files, state, &beyond)) return hint_of_numbers(state);
  // A stream's damage may lie behind what was read: found before a byte is written.
  if (files.read_to_end(kInputUnit).ended()) return false;
  warn_of_numbers(system, files, state, beyond);
  if (sink != nullptr) return sink->take(files, state, 1);
  if (options.form == OutputForm::xyz) {
    // In a file of many inputs every frame names its block and its place.
    const bool named = options.first_index != 0;
    const XyzComment comment{options.program,     options.factor,    named ? 1 : 0, 0,
                             options.first_index, state.title.view()};
    if (!write_xyz_file(files, state, comment)) return false;
  } else if (!write_coordinate_file(files, state, options.factor)) {
    return false;
  }
  counted(options, 1, state.atom_count);
  return true;
}

}  // namespace

bool hint_of_numbers(RunState& state) {
  const MalformedNumber& at = state.malformed;
  if (at.record != 0) {
    hint_malformed_number(at.file, at.record, at.column, at.field_text(), state.hints);
  }
  return false;
}

void counted(const RunOptions& options, std::int32_t frames, std::int32_t atoms) {
  if (options.counts == nullptr) return;
  options.counts->frames = frames;
  options.counts->atoms = atoms;
}

void report(RecordFiles& files, std::string_view message) {
  files.console().note_data_problem();
  if (recordio::Connection* console = files.console().output()) {
    static_cast<void>(files.write_record(*console, message));
  }
}

namespace {

int run_with(platform::Platform& system, const RunOptions& options, FrameSink* sink) {
  // The tables are large and live for the whole run: static, and cleared
  // at the start of a second run in one process so that it starts alike
  // (the first finds them as built).
  static RunState state;
  static RunState block;  // a further block, for --all and --frame
  static bool used = false;
  if (used) state = block = RunState{};
  used = true;
  RecordFiles files(system);
  // The exit status tells how the run went, also when a stage ended it.
  static_cast<void>(run_stages(system, files, state, block, options, sink));
  const int status = files.end_run();
  // After every console line; a hint that cannot be written is dropped.
  if (!state.hints.empty()) {
    static_cast<void>(
        system.write(system.standard_error(), state.hints.data(), state.hints.size()));
  }
  return status;
}

}  // namespace

int run_conversion(platform::Platform& system, const RunOptions& options) {
  return run_with(system, options, nullptr);
}

int run_conversion(platform::Platform& system, const RunOptions& options, FrameSink& sink) {
  return run_with(system, options, &sink);
}

}  // namespace conversion
