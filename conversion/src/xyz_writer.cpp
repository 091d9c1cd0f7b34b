// The output writer of the standard XYZ form: the count, the
// extended-XYZ comment line with the input's name quoted, and per atom its
// symbol and coordinates.
#include <algorithm>
#include <array>
#include <string_view>

#include "conversion/elements.h"
#include "stages.h"
#include "recordio/encode.h"
#include "recordio/shown_name.h"
#include "scaling.h"
#include "text.h"
#include "utf8.h"
#include "xyz_fields.h"

namespace conversion {
namespace {

using recordio::kRecordLength;

constexpr std::uint32_t kFieldWidth = kXyzCoordinateWidth;
constexpr std::uint32_t kFractionDigits = 6;

constexpr std::string_view kProperties = "Properties=species:S:1:pos:R:3";
// Named only when asked for; the traditional factor goes unnamed, as always.
constexpr std::string_view kCodataFactor = " bohr_radius=\"0.529177210903 angstrom (CODATA 2018)\"";

// A record being assembled; what does not fit is not added.
using Line = TextOf<kRecordLength>;

// The piece of a name inside a quoted extended-XYZ value that starts at
// name[i]: a printable UTF-8 character as it stands; quote and backslash
// after a backslash, as the extended-XYZ readers take them; any other byte
// outside printable ASCII as \xhh, so the line stays one line of text.
std::string_view escaped(std::string_view name, std::size_t i, std::array<char, 4>& space) {
  const char byte = name[i];
  const auto b = static_cast<unsigned char>(byte);
  if (byte == '"' || byte == '\\') {
    space = {'\\', byte, 0, 0};
    return {space.data(), 2};
  }
  if (b >= 0x20 && b < 0x7F) return name.substr(i, 1);
  if (const std::size_t length = printable_utf8_length(name, i)) return name.substr(i, length);
  constexpr std::string_view kHex = "0123456789abcdef";
  space = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
  return {space.data(), 4};
}

// Whether a value is printable ASCII without a quote or a backslash:
// escaped, it stays as it is.
bool plain_ascii(std::string_view value) {
  for (const char byte : value) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x20 || b >= 0x7F || byte == '"' || byte == '\\') return false;
  }
  return true;
}

// The bytes of a value once escaped.
std::size_t escaped_size(std::string_view value) {
  if (plain_ascii(value)) return value.size();
  std::array<char, 4> space{};
  std::size_t size = 0;
  for (std::size_t i = 0; i < value.size();) {
    const std::string_view piece = escaped(value, i, space);
    size += piece.size();
    i += piece.data() == space.data() ? 1 : piece.size();
  }
  return size;
}

// key="value", the value escaped; a value too long for the record is cut
// behind a whole character or escape and ends in "...".
void add_quoted(Line& line, std::string_view key, std::string_view value, std::size_t keep_free) {
  constexpr std::string_view kCut = "...";
  line.add(" ").add(key).add("=\"");
  // The usual value, unescaped and uncut, at once: the loop below would
  // add it byte by byte, its last byte still leaving the room it keeps.
  if (line.room() >= value.size() + kCut.size() + 1 + keep_free && plain_ascii(value)) {
    line.add(value).add("\"");
    return;
  }
  std::array<char, 4> space{};
  for (std::size_t i = 0; i < value.size();) {
    const std::string_view piece = escaped(value, i, space);
    if (line.room() < piece.size() + kCut.size() + 1 + keep_free) {
      line.add(kCut);
      break;
    }
    line.add(piece);
    i += piece.data() == space.data() ? 1 : piece.size();
  }
  line.add("\"");
}

// key=number, unless the number is 0.
void add_number(Line& line, std::string_view key, std::int32_t number) {
  if (number != 0) line.add(" ").add(key).add("=").add(number);
}

bool write_line(recordio::RecordFiles& files, recordio::Connection& output, std::string_view text) {
  return files.write_record(output, text).ok();
}

}  // namespace

std::string_view symbol_of(std::int32_t atomic_number, std::array<char, 2>& slot) {
  const std::optional<std::array<char, 2>> symbol = element_symbol(atomic_number);
  if (!symbol) return "X";  // the usual symbol of a dummy atom
  slot = *symbol;
  return {slot.data(), slot[1] == ' ' ? 1u : 2u};
}

std::string_view coordinate_text(double angstrom, std::array<char, kFieldWidth>& field) {
  recordio::encode_real_field(angstrom, kFractionDigits, field);
  const std::string_view text(field.data(), field.size());
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? text : text.substr(first);
}

bool write_xyz_file(recordio::RecordFiles& files, RunState& state, const XyzComment& comment) {
  recordio::Connection& output = *files.unit_connection(kOutputUnit);
  const recordio::Connection* input = files.unit_connection(kInputUnit);
  const double scale = factor_value(comment.factor);

  if (!write_line(files, output, Line().add(state.atom_count).view())) return false;

  Line text;
  text.add(kProperties);
  add_number(text, "frame", comment.frame);
  add_number(text, "of", comment.of);
  add_number(text, "index", comment.index);
  if (comment.factor == Factor::codata) text.add(kCodataFactor);
  // The program is kept whole, then the input's name as far as it fits
  // beside a short title, then the title as far as it fits.
  // The key, the quotes and a blank; the program's name is never escaped much.
  const std::size_t program_room = comment.program.size() + 16;
  // What the title needs (key, quotes, the slack of the cut), up to a title
  // of the usual 80 columns.
  const std::size_t title_room = std::min<std::size_t>(escaped_size(comment.title) + 14, 96);
  add_quoted(text, "input", input != nullptr && input->name != nullptr ? input->name : "",
             program_room + title_room);
  add_quoted(text, "title", comment.title, program_room);
  add_quoted(text, "program", comment.program, 0);
  if (!write_line(files, output, text.view())) return false;

  AtomTables& atoms = state.atoms;
  for (std::int32_t number = 1; number <= state.atom_count; ++number) {
    const auto i = static_cast<std::size_t>(number);
    std::array<char, 2> symbol{};
    std::array<char, kFieldWidth> x{}, y{}, z{};
    Line line;
    line.add(symbol_of(atoms.atomic_number[i], symbol))
        .add(" ")
        .add(coordinate_text(scale * atoms.x[i], x))
        .add(" ")
        .add(coordinate_text(scale * atoms.y[i], y))
        .add(" ")
        .add(coordinate_text(scale * atoms.z[i], z));
    if (!write_line(files, output, line.view())) return false;
  }
  return true;
}

}  // namespace conversion
