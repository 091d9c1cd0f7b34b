/*
 * Writes the count and then one fixed-column record per atom, scaling the coordinates from bohr as
 * each line is built. It relies on atom_count leaving out the terminator and on the atom tables
 * being filled from slot 1.
 */
#include "conversion/elements.h"
#include "stages.h"
#include "recordio/encode.h"
#include "scaling.h"

namespace conversion {
namespace {

using recordio::ItemValue;

constexpr recordio::FieldLayout kCountLayout = recordio::parse_layout("(2X,I4)");
// Number in the input, symbol, X, Y and Z in ångström.
constexpr recordio::FieldLayout kAtomLayout =
    recordio::parse_layout("(2X,I4,1X,A2,2X,3(2X,F10.6))");
// The formats are parsed while compiling, so a mistake in one stops the build.
static_assert(kCountLayout.valid && kAtomLayout.valid);

}  // namespace

bool write_coordinate_file(recordio::RecordFiles& files, RunState& state, Factor factor) {
  const double scale = factor_value(factor);
  recordio::Connection& output = *files.unit_connection(kOutputUnit);
  const ItemValue count[] = {ItemValue::integer(state.atom_count)};
  // The first write that fails ends the work, leaving the records before it already handed over.
  if (!recordio::write_with_layout(files, output, kCountLayout, count).ok()) return false;

  AtomTables& atoms = state.atoms;
  for (std::int32_t number = 1; number <= state.atom_count; ++number) {
    const auto i = static_cast<std::size_t>(number);
    const double x = scale * atoms.x[i];
    const double y = scale * atoms.y[i];
    const double z = scale * atoms.z[i];
    // A number without a symbol leaves the slot's present contents in place, and those are what
    // the line shows.
    if (auto symbol = element_symbol(atoms.atomic_number[i])) atoms.symbol[i] = *symbol;
    const ItemValue line[] = {ItemValue::integer(number),
                              ItemValue::character({atoms.symbol[i].data(), 2}), ItemValue::real(x),
                              ItemValue::real(y), ItemValue::real(z)};
    if (!recordio::write_with_layout(files, output, kAtomLayout, line).ok()) return false;
  }
  return true;
}

}  // namespace conversion
