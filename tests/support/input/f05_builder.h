// F05 texts built in code, for the tests and the benchmarks: records in the
// file's columns one by one, and the whole files several suites share.
// Header-only and free of the test framework, so that a benchmark can use
// it as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace f05test {

// A zero in the form of the file's coordinates.
inline constexpr std::string_view kZeroD = "0.0000000000D+00";

// Text right-justified in width columns (as it is when at least that wide).
inline std::string right_justified(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

// Builds an F05 text record by record, each record ended by CR LF or by
// the line end given.
class F05Builder {
 public:
  explicit F05Builder(std::string_view line_end = "\r\n") : line_end_(line_end) {}

  F05Builder& line(std::string_view record) {
    last_start_ = text_.size();
    text_ += record;
    text_ += line_end_;
    return *this;
  }
  // The four header records that the atomic numbers follow.
  F05Builder& headers() { return line(" TITLE").line(" BASIS").line(" CHARGE 0").line(" ------"); }
  // Atomic numbers eight to a record in columns 6-8, 16-18, ...; one
  // blank record for none.
  F05Builder& atomic_numbers(const std::vector<int>& numbers) {
    std::size_t first = 0;
    do {
      std::string record;
      for (std::size_t k = first; k < numbers.size() && k < first + 8; ++k) {
        record += right_justified(std::to_string(numbers[k]), k == first ? 8 : 10);
      }
      line(record);
      first += 8;
    } while (first < numbers.size());
    return *this;
  }
  // A coordinate record: three texts right-justified in 20 columns, the tag in 5.
  F05Builder& atom(std::string_view x, std::string_view y, std::string_view z,
                   std::string_view tag) {
    return line(right_justified(x, 20) + right_justified(y, 20) + right_justified(z, 20) +
                right_justified(tag, 5));
  }
  F05Builder& atom(std::string_view x, std::string_view y, std::string_view z, int tag) {
    return atom(x, y, z, std::to_string(tag));
  }
  // The record of tag 0 that ends the coordinate block.
  F05Builder& terminator() { return atom(kZeroD, kZeroD, kZeroD, 0); }
  // Blanks after the last record's text up to columns.
  F05Builder& padded_to(std::size_t columns) {
    if (text_.empty()) return *this;
    const std::size_t end = text_.size() - line_end_.size();
    if (end - last_start_ < columns) text_.insert(end, columns - (end - last_start_), ' ');
    return *this;
  }
  // count records of 78 columns (80 bytes with CR LF) like coordinate
  // records but with E exponents and tag 2: no signature record, so the
  // search passes over them (the coordinate reader would take them).
  F05Builder& others(long long count) {
    F05Builder one(line_end_);
    one.atom("0.1234567890E+01", "-0.2345678901E+01", "0.3456789012E-01", 2).padded_to(78);
    for (long long i = 0; i < count; ++i) {
      last_start_ = text_.size();
      text_ += one.text_;
    }
    return *this;
  }

  const std::string& str() const { return text_; }

 private:
  std::string line_end_;
  std::string text_;
  std::size_t last_start_ = 0;
};

// count carbon atoms at (1.23..., -2.34..., 0.0345...) bohr, tags 1 to
// count, under the four header records: the benchmarks' input and that of
// the counted instructions (scripts/instructions.sh writes the same bytes).
inline std::string carbon_input(int count) {
  F05Builder f05;
  f05.headers().atomic_numbers(std::vector<int>(static_cast<std::size_t>(count), 6));
  f05.line(" CARTESIAN COORDINATES (BOHR)");
  for (int i = 1; i <= count; ++i)
    f05.atom("0.1234567890D+01", "-0.2345678901D+01", "0.3456789012D-01", i);
  return f05.terminator().str();
}

// Three atoms, C H O, at 1, 2 and -2 bohr and the like, in twelve records.
inline std::string small_input() {
  return F05Builder()
      .line(" SMALL TEST MOLECULE")
      .line(" RHF")
      .line(" NATOMS =    3")
      .line(" ------------")
      .atomic_numbers({6, 1, 8})
      .line(" TOTAL ENERGY = -1.0")
      .line(" CARTESIAN COORDINATES (BOHR)")
      .atom("0.1000000000D+01", kZeroD, "-0.1000000000D+01", 1)
      .atom("0.2000000000D+01", "0.1000000000D+01", kZeroD, 2)
      .atom(kZeroD, "-0.2000000000D+01", "0.1000000000D+01", 3)
      .terminator()
      .line(" END OF GEOMETRY")
      .str();
}

// What small_input() converts to: 1 bohr is 0.529177188873291015625
// angstrom, 2 bohr twice that.
inline const std::string kSmallOutput =
    "     3\r\n"
    "     1 C       0.529177    0.000000   -0.529177\r\n"
    "     2 H       1.058354    0.529177    0.000000\r\n"
    "     3 O       0.000000   -1.058354    0.529177\r\n";

// The last ten digits of value, leading zeros included: coordinates that
// differ from atom to atom.
inline std::string ten_digits(long long value) {
  return std::to_string(10000000000LL + value % 1000000000LL).substr(1);
}

// count carbon atoms behind others_before other records, so that the
// coordinate block starts far beyond the first block of 16384 bytes.
inline std::string large_input(int count, int others_before) {
  F05Builder f05;
  f05.line(" LARGE TEST MOLECULE").line(" RHF").line(" NATOMS").line(" ------");
  // Each number in a whole field of ten columns, blanks after it included.
  for (int first = 0; first < count; first += 8) {
    const int in_record = count - first < 8 ? count - first : 8;
    f05.atomic_numbers(std::vector<int>(static_cast<std::size_t>(in_record), 6))
        .padded_to(10 * static_cast<std::size_t>(in_record));
  }
  for (int i = 0; i < others_before; ++i)
    f05.line(" OTHER RECORD " + std::to_string(i) + std::string(50, '.'));
  for (int i = 1; i <= count; ++i) {
    f05.atom("0." + ten_digits(i * 7919LL) + "D+01", "-0." + ten_digits(i * 104729LL) + "D+00",
             "0.5000000000D+00", i);
  }
  return f05.terminator().str();
}

}  // namespace f05test
