// The runs over every coordinate block: each block found by the same
// search, continued after the one before, read and checked to the end of
// the data before the output is touched; then --all writes each frame,
// from the coordinates the check read as far as they were kept and by
// reading the block again beyond, and --frame N converts block N alone. Only the
// blocks converted must be whole: with --frame a block that is not is
// warned of, and the one asked for, when it is not, is the data problem.
#include "blocks.h"

#include <algorithm>
#include <array>

#include "warnings.h"

namespace conversion {
namespace {

using recordio::RecordFiles;

class Frames {
 public:
  static constexpr std::int32_t kMarked = 1024;  // frames further on are searched for again
  // Coordinates kept from the check for --all (x, y, z of each atom):
  // 128 KiB, 5,461 atoms, which leaves a stream's run with --all (the
  // blocks kept, in memory up to 512 KiB) under its 2 MiB.
  static constexpr std::size_t kKeptValues = std::size_t{16} * 1024;

  Frames(platform::Platform& system, RecordFiles& files, const RunOptions& options,
         RecordFiles::RecordMark first, FrameSink* sink)
      : system_(system),
        files_(files),
        options_(options),
        sink_(sink),
        input_(*files.unit_connection(kInputUnit)),
        marks_(marks()),
        held_(held()) {
    marks_[0] = first;
    current_ = first;
  }

  // --all: every frame, each read once more and written.
  bool all(RunState& state, RunState& block) {
    if (!scan(state, block)) return false;
    if (files_.console().exit_status() != 0) return note_last_whole(system_, last_whole_), false;
    std::int32_t beyond = 0;
    if (!read_atomic_numbers(files_, state, &beyond)) return hint_of_numbers(state);
    if (files_.read_to_end(kInputUnit).ended()) return false;
    warn_of_numbers(system_, files_, state, beyond);
    return write_frames(state);
  }

  // --frame N: block N alone, as if it were the only one.
  bool one(RunState& state, RunState& block) {
    if (!scan(state, block)) return false;
    const std::int32_t wanted = options_.frame;
    const std::int32_t target = wanted > 0 ? wanted : frames_ + wanted + 1;
    release_all_but(target);
    if (files_.console().exit_status() != 0) return false;
    if (target < 1 || target > frames_) return fail(BlockEnd::cut, wanted);
    if (target_end_ != BlockEnd::whole) return fail(target_end_, target);
    if (target == frames_ && wanted < 0) {
      take(state, block);  // the last block read
    } else if (wanted < 0) {
      if (!go_to(target, block)) return false;
      state.atom_count = 0;
      const BlockEnd end = read_coordinates(files_, state);
      if (end == BlockEnd::run_ended) return false;
      if (end != BlockEnd::whole) return fail(end, target);
    }
    std::int32_t beyond = 0;
    if (!read_atomic_numbers(files_, state, &beyond)) return hint_of_numbers(state);
    if (files_.read_to_end(kInputUnit).ended()) return false;
    warn_of_numbers(system_, files_, state, beyond);
    if (sink_ != nullptr) return sink_->take(files_, state, target);
    if (options_.form == OutputForm::xyz) {
      // Which block it took, of how many; in a file of many inputs also its
      // place.
      const XyzComment comment{options_.program, options_.factor,      target,
                               frames_,          options_.first_index, state.title.view()};
      if (!write_xyz_file(files_, state, comment)) return false;
    } else if (!write_coordinate_file(files_, state, options_.factor)) {
      return false;
    }
    counted(options_, 1, state.atom_count);
    return true;
  }

 private:
  // A block that was not found or is not whole, the block converted: its
  // report, and which block would give a result.
  bool fail(BlockEnd end, std::int32_t frame) {
    if (report_block(files_, end, frame)) note_last_whole(system_, last_whole_);
    return false;
  }

  // Every block from the first to the end of the data. --all: frame 1
  // into state, and the first problem reported; --frame: each into block,
  // the one asked for (counted from the start) into state, and the
  // others that are not whole warned of once they cannot be the one.
  // false: the run has ended, or a search failed and was reported.
  bool scan(RunState& state, RunState& block) {
    const bool every = options_.blocks == Blocks::all;
    const std::int32_t wanted = options_.frame;
    for (std::int32_t frame = 1;; ++frame) {
      if (frame > 1) {
        if (input_.end_of_file) break;  // the rest of a block ran into it
        const int status = files_.console().exit_status();
        if (!next_block(frame)) {
          if (files_.ended() || files_.console().exit_status() != status) return false;
          break;
        }
      }
      frames_ = frame;
      RunState& into = every && frame == 1 ? state : block;
      into.atom_count = 0;
      const BlockEnd end = read_coordinates(files_, into);
      if (end == BlockEnd::run_ended) return false;
      const std::int32_t record = current_.record_count;
      if (every) keep(frame, end == BlockEnd::whole, into);
      if (end == BlockEnd::whole) {
        last_whole_ = frame;
        warn_of_tags(system_, files_, into, record, frame);
        if (every && frame > 1 && into.atom_count != state.atom_count && first_problem()) {
          report_counts(files_, frame, into.atom_count, state.atom_count);
        }

        if (!every && frame == wanted) take(state, block);
      } else if (every) {
        if (first_problem() && !report_block(files_, end, frame)) return false;
      } else if (frame == wanted) {
        target_end_ = end;
      } else if (wanted > 0) {
        warn_of_block(system_, files_, end, frame, record);
      } else {
        hold({frame, end, record});
      }
      if (!every && wanted < 0) release_through(frame + wanted);
      if (files_.ended()) return false;
      if (end == BlockEnd::cut) break;  // the data has run out
      if (end != BlockEnd::whole && !pass_block_rest(files_)) return false;
    }
    return true;
  }

  bool first_problem() const { return files_.console().exit_status() == 0; }

  // Every frame into state beside the atomic numbers, and written out:
  // the frames kept as the check read them, the others read once more.
  // The blocks were all sound a moment ago; a file changed since gives
  // the reports of any data problem in what is read again.
  // false: the run has ended.
  bool write_frames(RunState& state) {
    const std::int32_t atoms = state.atom_count;
    for (std::int32_t frame = 1; frame <= frames_; ++frame) {
      if (frame <= kept_frames_) {
        unkeep(frame, state, atoms);
      } else {
        if (frame <= kMarked || frame == kept_frames_ + 1) {
          current_ = frame <= kMarked ? marks_[static_cast<std::size_t>(frame - 1)] : resume_;
          if (files_.return_to_record(input_, current_).ended()) return false;
        } else if (!next_block(frame)) {
          if (!files_.ended()) static_cast<void>(report_block(files_, BlockEnd::cut, frame));
          return false;
        }
        state.atom_count = 0;
        const BlockEnd end = read_coordinates(files_, state);
        if (end == BlockEnd::run_ended) return false;
        if (end != BlockEnd::whole)
          return static_cast<void>(report_block(files_, end, frame)), false;
        if (state.atom_count != atoms)
          return report_counts(files_, frame, state.atom_count, atoms), false;
      }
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

  // The input on the signature record of frame target, read before:
  // straight back to it, or beyond the marked frames searched for again.
  // false: the run has ended, or the file changed and that was reported.
  bool go_to(std::int32_t target, RunState& block) {
    const std::int32_t marked = std::min(target, kMarked);
    current_ = marks_[static_cast<std::size_t>(marked - 1)];
    if (files_.return_to_record(input_, current_).ended()) return false;
    for (std::int32_t frame = marked + 1; frame <= target; ++frame) {
      block.atom_count = 0;
      const BlockEnd end = read_coordinates(files_, block);
      if (end == BlockEnd::run_ended) return false;
      if (end != BlockEnd::whole && end != BlockEnd::cut && !pass_block_rest(files_)) return false;
      const int status = files_.console().exit_status();
      if (input_.end_of_file || !next_block(frame)) {
        if (!files_.ended() && files_.console().exit_status() == status) {
          static_cast<void>(report_block(files_, BlockEnd::cut, target));
        }
        return false;
      }
    }
    return true;
  }

  // Searches from where the input stands and goes back to the signature
  // record, to read it as the first of block frame. false: no block, a
  // failed read (reported) or the run has ended.
  bool next_block(std::int32_t frame) {
    const int status = files_.console().exit_status();
    std::int32_t records_before = 0;
    if (!locate_coordinate_block(files_, kSignature, records_before, Search::further) ||
        input_.end_of_file || files_.console().exit_status() != status) {
      return false;
    }
    current_ = files_.mark_record(input_);
    if (frame <= kMarked) marks_[static_cast<std::size_t>(frame - 1)] = current_;
    return !files_.return_to_record(input_, current_).ended();
  }

  // --all: the coordinates of the frames read first, as the check read
  // them, so that writing them need not read and decode them again; as
  // many frames as the store holds, from the first on. The first frame
  // not kept is returned to by its mark (resume_).
  void keep(std::int32_t frame, bool whole, const RunState& block) {
    if (frame != kept_frames_ + 1) return;
    const auto atoms = static_cast<std::size_t>(block.atom_count);
    std::array<double, kKeptValues>& store = kept();
    if (!whole || (frame > 1 && block.atom_count != kept_atoms_) ||
        kept_values_ + 3 * atoms > store.size()) {
      resume_ = current_;
      return;
    }
    kept_atoms_ = block.atom_count;
    double* to = store.data() + kept_values_;
    const AtomTables& table = block.atoms;
    for (std::size_t i = 1; i <= atoms; ++i, to += 3) {
      to[0] = table.x[i];
      to[1] = table.y[i];
      to[2] = table.z[i];
    }
    kept_values_ += 3 * atoms;
    kept_frames_ = frame;
  }
  // Kept frame frame (of atoms atoms each) into state, as reading it gave.
  void unkeep(std::int32_t frame, RunState& state, std::int32_t atoms) const {
    const auto n = static_cast<std::size_t>(atoms);
    const double* from = kept().data() + static_cast<std::size_t>(frame - 1) * 3 * n;
    AtomTables& table = state.atoms;
    for (std::size_t i = 1; i <= n; ++i, from += 3) {
      table.x[i] = from[0];
      table.y[i] = from[1];
      table.z[i] = from[2];
    }
    state.atom_count = atoms;
  }

  // The block's atoms into state, as if it were the only block.
  static void take(RunState& state, const RunState& block) {
    const auto n = static_cast<std::size_t>(block.atom_count) + 1;
    std::copy_n(block.atoms.x.begin(), n, state.atoms.x.begin());
    std::copy_n(block.atoms.y.begin(), n, state.atoms.y.begin());
    std::copy_n(block.atoms.z.begin(), n, state.atoms.z.begin());
    std::copy_n(block.atoms.tag.begin(), n, state.atoms.tag.begin());
    state.atom_count = block.atom_count;
  }

  // Blocks that are not whole, counted from the end: held back until
  // enough blocks follow them that none can be the one asked for.
  struct Held {
    std::int32_t frame = 0;
    BlockEnd end = BlockEnd::whole;
    std::int32_t record = 0;
  };
  void hold(const Held& block) {
    if (held_count_ == held_.size()) release_oldest(0);  // too many to hold: warned of now
    held_[(held_first_ + held_count_) % held_.size()] = block;
    ++held_count_;
  }
  void release_through(std::int32_t frame) {
    while (held_count_ > 0 && held_[held_first_].frame <= frame) release_oldest(0);
  }
  void release_all_but(std::int32_t target) {
    while (held_count_ > 0) release_oldest(target);
  }
  void release_oldest(std::int32_t target) {
    const Held& oldest = held_[held_first_];
    if (oldest.frame == target) {
      target_end_ = oldest.end;
    } else {
      warn_of_block(system_, files_, oldest.end, oldest.frame, oldest.record);
    }
    held_first_ = (held_first_ + 1) % held_.size();
    --held_count_;
  }

  platform::Platform& system_;
  RecordFiles& files_;
  const RunOptions& options_;
  FrameSink* sink_;  // frames handed back, not written
  recordio::Connection& input_;
  std::int32_t frames_ = 0;                // blocks found
  std::int32_t last_whole_ = 0;            // the last of them that is whole; 0: none
  BlockEnd target_end_ = BlockEnd::whole;  // how the block asked for ended
  RecordFiles::RecordMark current_;
  std::array<RecordFiles::RecordMark, kMarked>& marks_;
  std::array<Held, kMarked>& held_;
  std::size_t held_first_ = 0;
  std::size_t held_count_ = 0;
  std::int32_t kept_frames_ = 0;    // frames 1 to this kept (--all)
  std::size_t kept_values_ = 0;     // in kept()
  std::int32_t kept_atoms_ = 0;     // in each of them
  RecordFiles::RecordMark resume_;  // the first frame not kept, when there is one

  // Static, as the tables are: large, and not to be cleared in every run.
  static std::array<RecordFiles::RecordMark, kMarked>& marks() {
    static std::array<RecordFiles::RecordMark, kMarked> table;
    return table;
  }
  static std::array<Held, kMarked>& held() {
    static std::array<Held, kMarked> table;
    return table;
  }
  // Pages untouched until a frame is kept there.
  static std::array<double, kKeptValues>& kept() {
    static std::array<double, kKeptValues> table;
    return table;
  }
};

}  // namespace

bool convert_frames(platform::Platform& system, RecordFiles& files, RunState& state,
                    RunState& block, const RunOptions& options, RecordFiles::RecordMark first,
                    FrameSink* sink) {
  Frames frames(system, files, options, first, sink);
  return options.blocks == Blocks::all ? frames.all(state, block) : frames.one(state, block);
}

}  // namespace conversion
