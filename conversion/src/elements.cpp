/*
 * Turns an atomic number into its two-character symbol by indexing a constant table whose entries
 * are checked while compiling; a number outside the table gives no symbol.
 */
#include "conversion/elements.h"

#include <string_view>

namespace conversion {
namespace {

// IUPAC symbols, ten to a row; the comment gives the row's first atomic number.
constexpr std::string_view kSymbols[kHeaviestElement + 1] = {
    "",                                                          // 0: none
    "H ", "He", "Li", "Be", "B ", "C ", "N ", "O ", "F ", "Ne",  // 1
    "Na", "Mg", "Al", "Si", "P ", "S ", "Cl", "Ar", "K ", "Ca",  // 11
    "Sc", "Ti", "V ", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",  // 21
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y ", "Zr",  // 31
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",  // 41
    "Sb", "Te", "I ", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",  // 51
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",  // 61
    "Lu", "Hf", "Ta", "W ", "Re", "Os", "Ir", "Pt", "Au", "Hg",  // 71
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",  // 81
    "Pa", "U ", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",  // 91
    "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds",  // 101
};

constexpr bool all_two_characters() {
  for (std::int32_t z = 1; z <= kHeaviestElement; ++z) {
    if (kSymbols[z].size() != 2) return false;
  }
  return true;
}
// element_symbol takes two characters from an entry without looking at its length, so a shorter
// one has to stop the build. This also catches a row that is too short: the array would then end
// in empty entries.
static_assert(all_two_characters());
static_assert(kSymbols[6] == "C " && kSymbols[26] == "Fe" && kSymbols[110] == "Ds");

}  // namespace

std::optional<std::array<char, 2>> element_symbol(std::int32_t atomic_number) {
  // Tested before the table is indexed: 0 would reach the empty entry, where symbol[0] reads past
  // the end.
  if (atomic_number < 1 || atomic_number > kHeaviestElement) return std::nullopt;
  std::string_view symbol = kSymbols[atomic_number];
  return std::array<char, 2>{symbol[0], symbol[1]};
}

}  // namespace conversion
