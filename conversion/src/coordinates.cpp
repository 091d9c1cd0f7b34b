// The coordinate reader: the block's records into the atom tables up to
// its terminator, how its reading ended, and the reports of a block that
// is not whole.
#include "stages.h"
#include "recordio/decode.h"
#include "text.h"

namespace conversion {
namespace {

using recordio::ItemRef;

// x, y, z in bohr, then the tag; a tag of 0 ends the block.
constexpr recordio::FieldLayout kCoordinateLayout = recordio::parse_layout("(3D20.10,I5)");
// The tag alone, for passing over the records of a damaged block.
constexpr recordio::FieldLayout kTagLayout = recordio::parse_layout("(60X,I5)");
static_assert(kCoordinateLayout.valid && kTagLayout.valid);

// The tag's last column: a record that stops before it has lost its tag.
constexpr std::uint32_t kTagEnd = 65;

constexpr std::string_view kStars = "*** ";

// "*** Frame 2", the start of every report that names its frame.
Text frame_named(std::int32_t frame) {
  Text text;
  text.add(kStars).add("Frame ").add(frame);
  return text;
}

// "*** Read Error ***", or for another frame than the first "*** Frame 2:
// Read Error ***", so that a problem in a later block says which one.
bool report_in_frame(recordio::RecordFiles& files, std::string_view message, std::int32_t frame) {
  if (frame == 0 || frame == 1) {
    report(files, message);
  } else {
    report(files, frame_named(frame).add(": ").add(message.substr(kStars.size())).view());
  }
  return !files.ended();
}

}  // namespace

BlockEnd read_coordinates(recordio::RecordFiles& files, RunState& state, LastRecord last) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  AtomTables& atoms = state.atoms;
  for (std::size_t i = 1; i <= kMaxAtoms; ++i) {
    const ItemRef items[] = {ItemRef::real(atoms.x[i]), ItemRef::real(atoms.y[i]),
                             ItemRef::real(atoms.z[i]), ItemRef::integer(atoms.tag[i])};
    recordio::Status status =
        recordio::read_with_layout(files, input, kCoordinateLayout, items, true);
    if (status.ended()) return BlockEnd::run_ended;
    if (status.result() == recordio::kEndOfFile) return BlockEnd::cut;
    // The data ran out inside the record (a run killed while writing it):
    // what is left of it, blank-padded, would read as a terminator or as
    // an atom that is not there.
    if (last == LastRecord::may_be_cut && files.record_unterminated(input) &&
        files.record(input).stored().size() < kTagEnd) {
      return BlockEnd::cut;
    }
    if (!status.ok()) return BlockEnd::unreadable;
    ++state.atom_count;
    if (atoms.tag[i] == 0) break;
    // The last slot is the terminator's: a block that fills it with an atom
    // does not fit, and converting only the atoms before it would be wrong.
    if (i == kMaxAtoms) return BlockEnd::too_many;
  }
  --state.atom_count;  // the terminator was counted
  return BlockEnd::whole;
}

// Cold, as the other paths of a damaged block and the reports: the
// compiler then spends its inlining on the conversion itself.
[[gnu::cold]] bool pass_block_rest(recordio::RecordFiles& files) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  for (;;) {
    std::int32_t tag = -1;
    const ItemRef item[] = {ItemRef::integer(tag)};
    const recordio::Status status =
        recordio::read_with_layout(files, input, kTagLayout, item, true);
    if (status.ended()) return false;
    // A record whose tag field reads 0 ends the block; a malformed one
    // does not, but the end of the file or a refused read does.
    const bool malformed = status.result() == recordio::kMalformedField ||
                           status.result() == recordio::kIntegerOutOfRange;
    if (status.ok() ? tag == 0 : !malformed) return true;
  }
}

[[gnu::cold]] bool report_block(recordio::RecordFiles& files, BlockEnd end, std::int32_t frame) {
  switch (end) {
    case BlockEnd::whole:
    case BlockEnd::run_ended: break;
    case BlockEnd::cut: return report_in_frame(files, kDataNotFound, frame);
    case BlockEnd::unreadable:
      return report_in_frame(files, kReadError, frame) &&
             report_in_frame(files, kDataNotFound, frame);
    case BlockEnd::too_many: return report_in_frame(files, kTooManyAtoms, frame);
  }
  return !files.ended();
}

[[gnu::cold]] void report_counts(recordio::RecordFiles& files, std::int32_t frame,
                                 std::int32_t atoms, std::int32_t first_atoms) {
  Text text = frame_named(frame);
  report(
      files,
      text.add(" Has ").add(atoms).add(" Atoms, Frame 1 Has ").add(first_atoms).add(" ***").view());
}

bool tags_out_of_order(const RunState& state) {
  for (std::int32_t k = 1; k <= state.atom_count; ++k) {
    if (state.atoms.tag[static_cast<std::size_t>(k)] != k) return true;
  }
  return false;
}

}  // namespace conversion
