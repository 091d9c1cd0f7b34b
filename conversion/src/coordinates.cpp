#include "conversion/run.h"
#include "recordio/decode.h"

namespace conversion {
namespace {

using recordio::ItemRef;

// x, y, z in bohr, then the tag; a tag of 0 ends the block.
constexpr recordio::FieldLayout kCoordinateLayout = recordio::parse_layout("(3D20.10,I5)");
static_assert(kCoordinateLayout.valid);

bool fail(recordio::RecordFiles& files, std::initializer_list<std::string_view> messages) {
  for (std::string_view message : messages) report(files, message);
  static_cast<void>(files.end_run());
  return false;
}

}  // namespace

bool read_coordinates(recordio::RecordFiles& files, RunState& state) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  AtomTables& atoms = state.atoms;
  for (std::size_t i = 1; i <= kMaxAtoms; ++i) {
    const ItemRef items[] = {ItemRef::real(atoms.x[i]), ItemRef::real(atoms.y[i]),
                             ItemRef::real(atoms.z[i]), ItemRef::integer(atoms.tag[i])};
    recordio::Status status = recordio::read_with_layout(files, input, kCoordinateLayout, items, true);
    if (status.ended()) return false;
    if (status.result() == recordio::kEndOfFile) return fail(files, {"*** Data Not Found ***"});
    if (!status.ok()) return fail(files, {"*** Read Error ***", "*** Data Not Found ***"});
    ++state.atom_count;
    if (atoms.tag[i] == 0) break;
    // The last slot is the terminator's: a block that fills it with an atom
    // does not fit, and converting only the atoms before it would be wrong.
    if (i == kMaxAtoms) return fail(files, {"*** Too Many Atoms ***"});
  }
  --state.atom_count;  // the terminator was counted
  return true;
}

}  // namespace conversion
