#include <algorithm>
#include <array>
#include <charconv>

#include "hints.h"
#include "stages.h"
#include "recordio/shown_name.h"

namespace conversion {
namespace {

using recordio::RecordFiles;

constexpr std::array<char, 4> kSignature = {'D', 'D', 'D', '1'};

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

// The input is read three times: one that cannot be repositioned is
// copied first, before the output is touched. Frames handed back need no
// output.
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
  if (files.copy_if_not_repositionable(kInputUnit).ended()) return false;
  if (!output) return true;
  if (open_file(files, kOutputUnit, options.output, "F05quelt.xyz", recordio::OpenStatus::unknown,
                recordio::StandardStream::output)
          .ended()) {
    if (!options.output) hint_redirection(system, "F05quelt.xyz", hints);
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

// A line of text assembled from words, numbers and the input's name (shown
// as diagnostics show names); what does not fit is left out.
class Text {
 public:
  Text& add(std::string_view text) {
    for (char c : text) {
      if (size_ < bytes_.size()) bytes_[size_++] = c;
    }
    return *this;
  }
  Text& add(std::int32_t number) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return add({digits.data(), static_cast<std::size_t>(end - digits.data())});
  }
  Text& add_input_name(RecordFiles& files) {
    const recordio::Connection* input = files.unit_connection(kInputUnit);
    const std::string_view name = input != nullptr && input->name != nullptr ? input->name : "";
    for (std::string_view rest = name; !rest.empty();) {
      const recordio::ShownPiece piece(rest);
      add(piece.view());
      rest.remove_prefix(piece.consumed());
    }
    return *this;
  }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 2048> bytes_{};
  std::size_t size_ = 0;
};

// "f05toxyz: warning: ..." and LF on standard error. A warning that cannot
// be written is dropped: it changes nothing of the run.
void warn(platform::Platform& system, Text& text) {
  text.add("\n");
  const std::string_view line = text.view();
  static_cast<void>(system.write(system.standard_error(), line.data(), line.size()));
}

// A data problem of a later frame, then the end of the run.
void fail_in_frame(RecordFiles& files, const Text& text) {
  report(files, text.view());
  static_cast<void>(files.end_run());
}

// After a reported data problem (a search that found nothing) the user
// knows already; a warning is for a run that would otherwise say nothing.
void warn_of_tags(platform::Platform& system, RecordFiles& files, const RunState& block,
                  std::int32_t record, std::int32_t frame) {
  if (files.console().exit_status() != 0 || !tags_out_of_order(block)) return;
  Text warning;
  warning.add("f05toxyz: warning: the coordinate block found at record ").add(record).add(" of ");
  warning.add_input_name(files);
  if (frame != 0) warning.add(" (frame ").add(frame).add(")");
  warning.add(" is not tagged 1, 2, ..., ").add(block.atom_count);
  warn(system, warning.add(" in order; its first record may be damaged"));
}

void warn_of_numbers(platform::Platform& system, RecordFiles& files, const RunState& state) {
  if (files.console().exit_status() != 0 || !numbers_after_last_atom(state)) return;
  const std::int32_t records = state.atom_count > 8 ? (state.atom_count + 7) / 8 : 1;
  Text warning;
  warning.add("f05toxyz: warning: record ").add(4 + records).add(" of ");
  warning.add_input_name(files);
  warning.add(" holds an atomic number after the field of atom ").add(state.atom_count);
  warn(system, warning.add("; the coordinate block may be cut short"));
}

// Where a malformed atomic number stands, after its diagnostic. false, as
// the stage gave.
bool hint_of_numbers(RunState& state) {
  const MalformedNumber& at = state.malformed;
  if (at.record != 0) {
    hint_malformed_number(at.file, at.record, at.column, at.field_text(), state.hints);
  }
  return false;
}

// What was written, for a caller that asked.
void counted(const RunOptions& options, std::int32_t frames, std::int32_t atoms) {
  if (options.counts == nullptr) return;
  options.counts->frames = frames;
  options.counts->atoms = atoms;
}

// The blocks after the first, for --all and --last: each found by the same
// search, continued after the terminator of the one before, read and
// checked. state holds the first block; at the end, for --last, the last.
// marks: where each block starts, for the frames' second reading.
class FurtherBlocks {
 public:
  static constexpr std::int32_t kMarked = 1024;  // frames further on are searched for again

  FurtherBlocks(platform::Platform& system, RecordFiles& files, const RunOptions& options,
                RecordFiles::RecordMark first, FrameSink* sink)
      : system_(system),
        files_(files),
        options_(options),
        sink_(sink),
        input_(*files.unit_connection(kInputUnit)),
        marks_(marks()) {
    marks_[0] = first;
  }

  // false: the run has ended.
  bool read_further(RunState& state, RunState& block) {
    for (;;) {
      if (!next_block()) return !files_.ended();
      ++frames_;
      block.atom_count = 0;
      if (!read_coordinates(files_, block, frames_)) return false;
      warn_of_tags(system_, files_, block, current_.record_count, frames_);
      if (options_.blocks == Blocks::all && !same_count(block, state.atom_count, frames_))
        return false;
    }
  }

  // The last block's atoms into state, for --last.
  static void take_last(RunState& state, const RunState& block) {
    const auto n = static_cast<std::size_t>(block.atom_count) + 1;
    std::copy_n(block.atoms.x.begin(), n, state.atoms.x.begin());
    std::copy_n(block.atoms.y.begin(), n, state.atoms.y.begin());
    std::copy_n(block.atoms.z.begin(), n, state.atoms.z.begin());
    std::copy_n(block.atoms.tag.begin(), n, state.atoms.tag.begin());
    state.atom_count = block.atom_count;
  }

  std::int32_t frames() const { return frames_; }

  // Every frame once more, each read into state beside the atomic
  // numbers and written out. The blocks were all sound a moment ago; a
  // file changed since gives the reports of any data problem.
  // false: the run has ended.
  bool write_frames(RunState& state) {
    const std::int32_t atoms = state.atom_count;
    for (std::int32_t frame = 1; frame <= frames_; ++frame) {
      if (frame <= kMarked) {
        current_ = marks_[static_cast<std::size_t>(frame - 1)];
        if (files_.return_to_record(input_, current_).ended()) return false;
      } else if (!next_block()) {
        if (!files_.ended())
          fail_in_frame(files_, Text().add("*** Frame ").add(frame).add(": Data Not Found ***"));
        return false;
      }
      state.atom_count = 0;
      if (!read_coordinates(files_, state, frame == 1 ? 0 : frame)) return false;
      if (!same_count(state, atoms, frame)) return false;
      if (sink_ != nullptr) {
        if (!sink_->take(files_, state, frame)) return false;
        continue;
      }
      const std::int32_t index = options_.first_index == 0 ? 0 : options_.first_index + frame - 1;
      const XyzComment comment{options_.program, options_.factor, frame,
                               frames_,          index,           state.title.view()};
      if (!write_xyz_file(files_, state, comment)) return false;
    }
    counted(options_, frames_, atoms);
    return true;
  }

 private:
  // Searches from where the input stands and goes back to the signature
  // record, to read it as the block's first. false: no block (or the run
  // has ended).
  bool next_block() {
    const int status = files_.console().exit_status();
    std::int32_t records_before = 0;
    if (!locate_coordinate_block(files_, kSignature, records_before, Search::further) ||
        input_.end_of_file) {
      return false;
    }
    if (files_.console().exit_status() != status) {  // a failed read, reported
      static_cast<void>(files_.end_run());
      return false;
    }
    current_ = files_.mark_record(input_);
    if (frames_ < kMarked) marks_[static_cast<std::size_t>(frames_)] = current_;
    return !files_.return_to_record(input_, current_).ended();
  }

  bool same_count(const RunState& block, std::int32_t atoms, std::int32_t frame) {
    if (block.atom_count == atoms) return true;
    Text text;
    text.add("*** Frame ").add(frame).add(" Has ").add(block.atom_count);
    fail_in_frame(files_, text.add(" Atoms, Frame 1 Has ").add(atoms).add(" ***"));
    return false;
  }

  platform::Platform& system_;
  RecordFiles& files_;
  const RunOptions& options_;
  FrameSink* sink_;  // frames handed back, not written
  recordio::Connection& input_;
  std::int32_t frames_ = 1;
  RecordFiles::RecordMark current_;
  std::array<RecordFiles::RecordMark, kMarked>& marks_;

  // Static, as the tables are: large, and not to be cleared in every run.
  static std::array<RecordFiles::RecordMark, kMarked>& marks() {
    static std::array<RecordFiles::RecordMark, kMarked> table;
    return table;
  }
};

// The stages in order. false: one of them ended the run.
bool run_stages(platform::Platform& system, RecordFiles& files, RunState& state, RunState& block,
                const RunOptions& options, FrameSink* sink) {
  if (!open_files(system, files, options, sink == nullptr, state.hints)) return false;
  if (!locate_coordinate_block(files, kSignature, state.records_before)) return false;
  if (files.console().exit_status() != 0) {
    hint_no_block(files, std::int64_t{state.records_before} + 1, state.hints);
  }
  const RecordFiles::RecordMark first = files.mark_record(*files.unit_connection(kInputUnit));
  if (!skip_records_before(files, state.records_before)) return false;
  if (!read_coordinates(files, state)) return false;
  warn_of_tags(system, files, state, state.records_before + 1, 0);
  std::int32_t frame = 1;  // the block converted
  std::int32_t of = 0;     // of how many, when the run read them all
  if (options.blocks != Blocks::first) {
    FurtherBlocks blocks(system, files, options, first, sink);
    if (!blocks.read_further(state, block)) return false;
    if (options.blocks == Blocks::last && blocks.frames() > 1)
      FurtherBlocks::take_last(state, block);
    if (options.blocks == Blocks::last) frame = blocks.frames();
    of = blocks.frames();
    if (!read_atomic_numbers(files, state)) return hint_of_numbers(state);
    warn_of_numbers(system, files, state);
    if (options.blocks == Blocks::all) return blocks.write_frames(state);
  } else {
    if (!read_atomic_numbers(files, state)) return hint_of_numbers(state);
    warn_of_numbers(system, files, state);
  }
  if (sink != nullptr) return sink->take(files, state, frame);
  if (options.form == OutputForm::xyz) {
    // --last says which block it took, of how many; in a file of many
    // inputs every frame names its block and its place.
    const bool named = of != 0 || options.first_index != 0;
    const XyzComment comment{options.program,     options.factor,    named ? frame : 0, of,
                             options.first_index, state.title.view()};
    if (!write_xyz_file(files, state, comment)) return false;
  } else if (!write_coordinate_file(files, state, options.factor)) {
    return false;
  }
  counted(options, 1, state.atom_count);
  return true;
}

}  // namespace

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
  static RunState block;  // a further block, for --all and --last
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
