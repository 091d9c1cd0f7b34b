#include <array>
#include <charconv>

#include "stages.h"
#include "recordio/decode.h"

namespace conversion {
namespace {

using recordio::ItemRef;

// x, y, z in bohr, then the tag; a tag of 0 ends the block.
constexpr recordio::FieldLayout kCoordinateLayout = recordio::parse_layout("(3D20.10,I5)");
static_assert(kCoordinateLayout.valid);

// "*** Read Error ***", or from frame 2 on "*** Frame 2: Read Error ***",
// so that a problem in a later block says which one.
void report_in_frame(recordio::RecordFiles& files, std::string_view message, std::int32_t frame) {
  constexpr std::string_view kStars = "*** ";
  if (frame == 0) return report(files, message);
  std::array<char, 64> text{};
  char* at = text.data();
  for (char c : std::string_view("*** Frame ")) *at++ = c;
  at = std::to_chars(at, text.data() + 24, frame).ptr;
  *at++ = ':';
  *at++ = ' ';
  for (char c : message.substr(kStars.size())) *at++ = c;
  report(files, {text.data(), static_cast<std::size_t>(at - text.data())});
}

bool fail(recordio::RecordFiles& files, std::initializer_list<std::string_view> messages,
          std::int32_t frame) {
  for (std::string_view message : messages) report_in_frame(files, message, frame);
  static_cast<void>(files.end_run());
  return false;
}

}  // namespace

bool read_coordinates(recordio::RecordFiles& files, RunState& state, std::int32_t frame) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  AtomTables& atoms = state.atoms;
  for (std::size_t i = 1; i <= kMaxAtoms; ++i) {
    const ItemRef items[] = {ItemRef::real(atoms.x[i]), ItemRef::real(atoms.y[i]),
                             ItemRef::real(atoms.z[i]), ItemRef::integer(atoms.tag[i])};
    recordio::Status status =
        recordio::read_with_layout(files, input, kCoordinateLayout, items, true);
    if (status.ended()) return false;
    if (status.result() == recordio::kEndOfFile)
      return fail(files, {"*** Data Not Found ***"}, frame);
    if (!status.ok()) return fail(files, {"*** Read Error ***", "*** Data Not Found ***"}, frame);
    ++state.atom_count;
    if (atoms.tag[i] == 0) break;
    // The last slot is the terminator's: a block that fills it with an atom
    // does not fit, and converting only the atoms before it would be wrong.
    if (i == kMaxAtoms) return fail(files, {"*** Too Many Atoms ***"}, frame);
  }
  --state.atom_count;  // the terminator was counted
  return true;
}

bool tags_out_of_order(const RunState& state) {
  for (std::int32_t k = 1; k <= state.atom_count; ++k) {
    if (state.atoms.tag[static_cast<std::size_t>(k)] != k) return true;
  }
  return false;
}

}  // namespace conversion
