#include "conversion/frames.h"

#include <charconv>
#include <limits>

#include "console_in_memory.h"
#include "scaling.h"
#include "stages.h"
#include "xyz_fields.h"

namespace conversion {
namespace {

// The value of a coordinate's text: the nearest double, as a reader of
// the XYZ form takes it; NaN for the asterisks of a value too wide.
double value_of(std::string_view text) {
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}

// Each frame as the XYZ writer would write it, kept.
class KeptFrames final : public FrameSink {
 public:
  KeptFrames(Factor factor, FramesRead& result) : scale_(factor_value(factor)), result_(result) {}

  bool take(recordio::RecordFiles& files, const RunState& state, std::int32_t number) override {
    if (result_.frames.empty()) {
      const recordio::Connection* input = files.unit_connection(kInputUnit);
      if (input != nullptr && input->name != nullptr) result_.input = input->name;
      result_.title = state.title.view();
    }
    Frame& frame = result_.frames.emplace_back();
    frame.number = number;
    const auto atoms = static_cast<std::size_t>(state.atom_count);
    frame.atomic_numbers.reserve(atoms);
    frame.symbols.reserve(atoms);
    frame.positions.reserve(atoms);
    const AtomTables& table = state.atoms;
    for (std::size_t i = 1; i <= atoms; ++i) {
      std::array<char, 2> slot{};
      frame.atomic_numbers.push_back(table.atomic_number[i]);
      frame.symbols.emplace_back(symbol_of(table.atomic_number[i], slot));
      frame.positions.push_back(
          {coordinate(table.x[i]), coordinate(table.y[i]), coordinate(table.z[i])});
    }
    return true;
  }

 private:
  // The same product and the same editing as the writer's.
  double coordinate(double bohr) const {
    std::array<char, kXyzCoordinateWidth> field{};
    return value_of(coordinate_text(scale_ * bohr, field));
  }

  double scale_;
  FramesRead& result_;
};

// The lines of console text, without their line ends (CR LF or LF).
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "IO-21" of "*ERR* IO-21 file not found: F05".
std::string first_code(const std::vector<std::string>& reports) {
  constexpr std::string_view kMark = "*ERR* ";
  for (const std::string& line : reports) {
    if (line.rfind(kMark, 0) != 0) continue;
    const std::string_view rest = std::string_view(line).substr(kMark.size());
    return std::string(rest.substr(0, rest.find(' ')));
  }
  return {};
}

}  // namespace

FramesRead read_frames(platform::Platform& system, const FramesRequest& request) {
  FramesRead result;
  ConsoleInMemory console(system);
  RunOptions options;
  options.form = OutputForm::xyz;
  options.blocks = request.blocks;
  options.factor = request.factor;
  options.input = request.input;
  KeptFrames frames(request.factor, result);
  result.status = run_conversion(console, options, frames);
  result.reports = lines_of(console.output());
  result.code = first_code(result.reports);
  result.warnings = lines_of(console.errors());
  return result;
}

}  // namespace conversion
