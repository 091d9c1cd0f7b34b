/*
 * Words three kinds of failure as LF-ended lines appended to a string the caller owns; nothing
 * here writes to a stream. For an input without a coordinate block, hint_no_block rewinds it,
 * copies up to three records and lets looks_like choose the ending of the line from them. That
 * reading moves the input, so its position is not the caller's afterwards. The other two functions
 * work from their arguments and, for a redirected name, from what the platform says of the
 * variable and the file.
 */
#include "hints.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "stages.h"
#include "summary.h"

namespace conversion {
namespace {

// The first bytes of a compressed file, by format.
struct Magic {
  std::string_view bytes;
  std::string_view format;
  std::string_view tool;
};
// The xz entry gives its length because its last byte is zero, where a view made from a plain
// literal would stop. Its literal is split because the 7 is a hex digit and would otherwise be
// read as part of the \xfd escape.
constexpr std::array<Magic, 5> kMagics = {{
    {"\x1f\x8b", "gzip", "gzip -dc"},
    {"BZh", "bzip2", "bzip2 -dc"},
    {{"\xfd"
      "7zXZ\x00",
      6},
     "xz",
     "xz -dc"},
    {"\x28\xb5\x2f\xfd", "zstd", "zstd -dc"},
    {"PK\x03\x04", "zip", "unzip -p"},
}};

// Records that start so are those of a PDB file.
constexpr std::array<std::string_view, 8> kPdbRecords = {"HEADER", "ATOM  ", "HETATM", "REMARK",
                                                         "CRYST1", "MODEL ", "COMPND", "TITLE "};

// The carriage return counts as blank so that a CR LF line compares like an LF one: " 12\r" has
// first 1 and last 2, which gives "12". All-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool whole_number(std::string_view text) {
  // all_of holds for an empty range, so a blank record has to be refused separately.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "O 0.0 0.0 0.1": a symbol or atomic number, then three numbers.
bool xyz_atom_line(std::string_view line) {
  std::array<std::string_view, 4> words{};
  std::size_t count = 0;
  // Stops at four words, so a line with further columns after z still counts as an atom line.
  for (std::string_view rest = trimmed(line); !rest.empty() && count < words.size();) {
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    words[count++] = rest.substr(0, end);
    rest = trimmed(rest.substr(end));
  }
  if (count < 4 || !std::isalnum(static_cast<unsigned char>(words[0][0]))) return false;
  for (std::size_t k = 1; k < 4; ++k) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(words[k].data(), words[k].data() + words[k].size(), value);
    // from_chars stops at the first character it cannot use and still reports success: "0.0D+00"
    // gives 0 with end at the D. Only a word used up to its end is a number.
    if (error != std::errc() || end != words[k].data() + words[k].size()) return false;
  }
  return true;
}

// One zero byte settles it; otherwise more than a tenth of the bytes must be control characters.
// In a record of 20 bytes two are still text (20 > 20 fails) and three are not. An empty record is
// text.
bool binary(std::string_view record) {
  std::size_t controls = 0;
  for (char c : record) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0) return true;
    if (b < 0x20 && b != '\t' && b != '\r') ++controls;
  }
  return controls * 10 > record.size();
}

// What the first records say the file is, as the rest of the line.
std::string looks_like(const std::array<std::string, 3>& first, std::size_t count,
                       std::string_view name) {
  // Comes before the binary test, which compressed data would usually meet as well, and which
  // could not name the tool to use.
  for (const Magic& magic : kMagics) {
    if (count > 0 && first[0].starts_with(magic.bytes)) {
      return "; it looks " + std::string(magic.format) + "-compressed: decompress it first (" +
             std::string(magic.tool) + " " + shown(name) + " | f05toxyz -)";
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (binary(first[i])) return "; it looks like a binary file, not text";
  }
  // An XYZ file has its atom count in the first record, free text in the second and the first atom
  // in the third, so fewer than three records cannot show the form.
  if (count >= 3 && whole_number(trimmed(first[0])) && xyz_atom_line(first[2])) {
    return "; it looks like an XYZ file already, which needs no conversion";
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::string_view record : kPdbRecords) {
      if (first[i].starts_with(record)) return "; it looks like a PDB file, not F05";
    }
  }
  // The columns repeat those asserted for kSignatureColumns in locator.cpp; a change there has to
  // be made in this text too.
  return "; none has a D in columns 17, 37 and 57 and a 1 in column 65";
}

void add(std::string& hints, std::string_view line) {
  hints += line;
  hints += '\n';
}

}  // namespace

void hint_no_block(recordio::RecordFiles& files, std::int64_t records, std::string& hints) {
  recordio::Connection* input = files.unit_connection(kInputUnit);
  if (input == nullptr || files.ended()) return;
  const std::string name = input->name != nullptr ? input->name : "";
  if (records <= 0) {
    add(hints, "f05toxyz: " + shown(name) + ": no coordinate block: the file is empty");
    return;
  }
  std::array<std::string, 3> first;
  std::size_t count = 0;
  if (!files.rewind_unit(kInputUnit).ended()) {
    // A failed read or the end of the file just ends the loop, and the guess is made from the
    // records copied so far, possibly none.
    while (count < first.size() && files.read_line(*input, true).ok()) {
      first[count++] = std::string(files.record(*input).stored());
    }
  }
  // The rewind or a read may itself have ended the run; no guess is added then.
  if (files.ended()) return;
  add(hints, "f05toxyz: " + shown(name) + ": no coordinate block in its " +
                 std::to_string(records) + (records == 1 ? " record" : " records") +
                 looks_like(first, count, name));
}

void hint_malformed_number(std::string_view file, std::int32_t record, std::uint32_t column,
                           std::string_view field, std::string& hints) {
  // The last column is inclusive: a field of 4 characters at column 5 is shown as 5-8.
  add(hints, "f05toxyz: " + shown(file) + ", record " + std::to_string(record) + ", columns " +
                 std::to_string(column) + "-" + std::to_string(column + field.size() - 1) + ": \"" +
                 shown(field) + "\" is not an atomic number (digits, right-justified)");
}

void hint_redirection(platform::Platform& system, std::string_view traditional_name,
                      std::string& hints) {
  const std::optional<std::string_view> value = system.environment(traditional_name);
  // Without the variable the name was not redirected, so there is nothing to explain.
  if (!value) return;
  // Copied because attributes takes a zero-terminated name, which a view does not promise.
  const std::string name(*value);
  const std::string from = "f05toxyz: the name comes from the variable " +
                           std::string(traditional_name) + " (in any letter case), ";
  if (name.empty()) {
    add(hints, from + "which is empty");
  } else if (!system.attributes(name.c_str()).exists) {
    add(hints, from + "which names " + shown(name) + ": no such file");
  }
}

}  // namespace conversion
