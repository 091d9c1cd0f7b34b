// The fields of an atom line of the standard XYZ form, for the writer and
// for the frames handed back in memory (frames.cpp), so that both give the
// same text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace conversion {

// F17.6 holds every value above -10^9 and below 10^10 Å.
inline constexpr std::uint32_t kXyzCoordinateWidth = 17;

// The symbol of an atomic number ("C", "Cl"), in slot when it is an
// element's; "X", the usual symbol of a dummy atom, for any other number.
std::string_view symbol_of(std::int32_t atomic_number, std::array<char, 2>& slot);

// A coordinate in ångström F-edited with six fraction digits in
// kXyzCoordinateWidth columns, in field, without the leading blanks; a
// value too wide is the field of asterisks.
std::string_view coordinate_text(double angstrom, std::array<char, kXyzCoordinateWidth>& field);

}  // namespace conversion
