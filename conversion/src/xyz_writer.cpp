#include <array>
#include <charconv>
#include <string_view>

#include "conversion/elements.h"
#include "conversion/run.h"
#include "recordio/encode.h"
#include "scaling.h"

namespace conversion {
namespace {

using recordio::kRecordLength;

// F17.6 holds every value above -10^9 and below 10^10 Å.
constexpr std::uint32_t kFieldWidth = 17;
constexpr std::uint32_t kFractionDigits = 6;

constexpr std::string_view kProperties = "Properties=species:S:1:pos:R:3";

// A record being assembled; what does not fit is not added.
class Line {
 public:
  Line& add(std::string_view text) {
    const std::size_t taken = text.size() < room() ? text.size() : room();
    for (std::size_t i = 0; i < taken; ++i) bytes_[size_++] = text[i];
    return *this;
  }
  std::size_t room() const { return bytes_.size() - size_; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kRecordLength> bytes_{};
  std::size_t size_ = 0;
};

// One byte of a name inside a quoted extended-XYZ value: quote and
// backslash escaped, anything outside printable ASCII as \xNN, so the
// line stays one line of plain text whatever the name holds.
std::string_view escaped(char byte, std::array<char, 4>& space) {
  const auto b = static_cast<unsigned char>(byte);
  if (byte == '"' || byte == '\\') {
    space = {'\\', byte, 0, 0};
    return {space.data(), 2};
  }
  if (b >= 0x20 && b < 0x7F) {
    space[0] = byte;
    return {space.data(), 1};
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  space = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
  return {space.data(), 4};
}

// key="value", the value escaped; a value too long for the record is cut
// behind a whole escape and ends in "...".
void add_quoted(Line& line, std::string_view key, std::string_view value, std::size_t keep_free) {
  constexpr std::string_view kCut = "...";
  line.add(" ").add(key).add("=\"");
  std::array<char, 4> space{};
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string_view piece = escaped(value[i], space);
    if (line.room() < piece.size() + kCut.size() + 1 + keep_free) {
      line.add(kCut);
      break;
    }
    line.add(piece);
  }
  line.add("\"");
}

std::string_view symbol_of(std::int32_t atomic_number, std::array<char, 2>& slot) {
  const std::optional<std::array<char, 2>> symbol = element_symbol(atomic_number);
  if (!symbol) return "X";  // the usual symbol of a dummy atom
  slot = *symbol;
  return {slot.data(), slot[1] == ' ' ? 1u : 2u};
}

// The F-edited value without its leading blanks.
std::string_view coordinate_text(double angstrom, std::array<char, kFieldWidth>& field) {
  recordio::encode_real_field(angstrom, kFractionDigits, field);
  const std::string_view text(field.data(), field.size());
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? text : text.substr(first);
}

bool write_line(recordio::RecordFiles& files, recordio::Connection& output, std::string_view text) {
  return files.write_record(output, text).ok();
}

}  // namespace

bool write_xyz_file(recordio::RecordFiles& files, RunState& state, std::string_view program) {
  recordio::Connection& output = *files.unit_connection(kOutputUnit);
  const recordio::Connection* input = files.unit_connection(kInputUnit);

  std::array<char, 12> count{};
  const auto counted = std::to_chars(count.data(), count.data() + count.size(), state.atom_count);
  if (!write_line(files, output, {count.data(), static_cast<std::size_t>(counted.ptr - count.data())})) {
    return false;
  }

  Line comment;
  comment.add(kProperties);
  const std::size_t program_room = program.size() + 16;  // key, quotes, blank; never escaped much
  add_quoted(comment, "input", input != nullptr && input->name != nullptr ? input->name : "",
             program_room);
  add_quoted(comment, "program", program, 0);
  if (!write_line(files, output, comment.view())) return false;

  AtomTables& atoms = state.atoms;
  for (std::int32_t number = 1; number <= state.atom_count; ++number) {
    const auto i = static_cast<std::size_t>(number);
    std::array<char, 2> symbol{};
    std::array<char, kFieldWidth> x{}, y{}, z{};
    Line line;
    line.add(symbol_of(atoms.atomic_number[i], symbol))
        .add(" ").add(coordinate_text(kBohrToAngstrom * atoms.x[i], x))
        .add(" ").add(coordinate_text(kBohrToAngstrom * atoms.y[i], y))
        .add(" ").add(coordinate_text(kBohrToAngstrom * atoms.z[i], z));
    if (!write_line(files, output, line.view())) return false;
  }
  return true;
}

}  // namespace conversion
