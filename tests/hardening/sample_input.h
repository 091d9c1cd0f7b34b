// Well-formed F05 files built in the test, small enough to read at a glance
// or large enough to need several blocks, and what they convert to.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hardening {

inline std::string right_justified(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

// A coordinate record: three D20.10 fields and an I5 tag, CR LF.
inline std::string coordinate_record(std::string_view x, std::string_view y, std::string_view z,
                                     int tag) {
  return right_justified(x, 20) + right_justified(y, 20) + right_justified(z, 20) +
         right_justified(std::to_string(tag), 5) + "\r\n";
}

inline const std::string kTerminator =
    coordinate_record("0.0000000000D+00", "0.0000000000D+00", "0.0000000000D+00", 0);

// Three atoms, C H O, at 1, 2 and -2 bohr and the like, in twelve records.
inline std::string small_input() {
  return std::string(" SMALL TEST MOLECULE\r\n") +
         " RHF\r\n"
         " NATOMS =    3\r\n"
         " ------------\r\n"
         "       6         1         8\r\n"
         " TOTAL ENERGY = -1.0\r\n"
         " CARTESIAN COORDINATES (BOHR)\r\n" +
         coordinate_record("0.1000000000D+01", "0.0000000000D+00", "-0.1000000000D+01", 1) +
         coordinate_record("0.2000000000D+01", "0.1000000000D+01", "0.0000000000D+00", 2) +
         coordinate_record("0.0000000000D+00", "-0.2000000000D+01", "0.1000000000D+01", 3) +
         kTerminator + " END OF GEOMETRY\r\n";
}

// 1 bohr is 0.529177188873291015625 angstrom, 2 bohr twice that.
inline const std::string kSmallOutput =
    "     3\r\n"
    "     1 C       0.529177    0.000000   -0.529177\r\n"
    "     2 H       1.058354    0.529177    0.000000\r\n"
    "     3 O       0.000000   -1.058354    0.529177\r\n";

// atoms carbon atoms behind others_before other records, so the
// coordinate block starts far beyond the first block of 16384 bytes.
inline std::string large_input(int atoms, int others_before) {
  std::string text = " LARGE TEST MOLECULE\r\n RHF\r\n NATOMS\r\n ------\r\n";
  for (int i = 0; i < atoms; i += 8) {
    for (int k = i; k < i + 8 && k < atoms; ++k) text += "       6  ";
    text += "\r\n";
  }
  for (int i = 0; i < others_before; ++i) {
    text += " OTHER RECORD " + std::to_string(i) + std::string(50, '.') + "\r\n";
  }
  for (int i = 1; i <= atoms; ++i) {
    char x[32], y[32];
    std::snprintf(x, sizeof x, "0.%010dD+01", (i * 7919) % 1000000000);
    std::snprintf(y, sizeof y, "-0.%010dD+00", (i * 104729) % 1000000000);
    text += coordinate_record(x, y, "0.5000000000D+00", i);
  }
  return text + kTerminator;
}

}  // namespace hardening
