// The warnings and the note after a data problem: their words, and the
// rule that a warning follows no data problem.
#include "warnings.h"

#include "text.h"

namespace conversion {
namespace {

// The line and LF on standard error. A line that cannot be written is
// dropped: it changes nothing of the run.
void put_line(platform::Platform& system, Text& text) {
  text.add("\n");
  const std::string_view line = text.view();
  static_cast<void>(system.write(system.standard_error(), line.data(), line.size()));
}

std::string_view input_name(recordio::RecordFiles& files) {
  const recordio::Connection* input = files.unit_connection(kInputUnit);
  return input != nullptr && input->name != nullptr ? input->name : "";
}

bool quiet(recordio::RecordFiles& files) { return files.console().exit_status() != 0; }

// "f05toxyz: warning: the coordinate block found at record 21 of F05",
// and " (frame 2)" when it is named: how a warning about a block begins.
Text block_named(recordio::RecordFiles& files, std::int32_t record, std::int32_t frame) {
  Text warning;
  warning.add("f05toxyz: warning: the coordinate block found at record ").add(record).add(" of ");
  warning.add_shown(input_name(files));
  if (frame > 1) warning.add(" (frame ").add(frame).add(")");
  return warning;
}

}  // namespace

void warn_of_tags(platform::Platform& system, recordio::RecordFiles& files, const RunState& block,
                  std::int32_t record, std::int32_t frame) {
  if (quiet(files) || !tags_out_of_order(block)) return;
  Text warning = block_named(files, record, frame);
  // 1, 2, ..., n written out as far as n needs: "1", "1, 2", "1, 2, 3".
  const std::int32_t n = block.atom_count;
  warning.add(" is not tagged 1");
  if (n == 2 || n == 3) warning.add(", 2");
  if (n == 3) warning.add(", 3");
  if (n > 3) warning.add(", 2, ..., ").add(n);
  if (n > 1) warning.add(" in order");
  put_line(system, warning.add("; its first record may be damaged"));
}

void warn_of_numbers(platform::Platform& system, recordio::RecordFiles& files,
                     const RunState& state, std::int32_t record) {
  if (quiet(files) || record == 0) return;
  Text warning;
  warning.add("f05toxyz: warning: record ").add(record).add(" of ");
  warning.add_shown(input_name(files));
  warning.add(" holds an atomic number after the field of atom ").add(state.atom_count);
  put_line(system, warning.add("; the coordinate block may be cut short"));
}

// Cold, as a damaged block is rare: the inlining goes to the conversion.
[[gnu::cold]] void warn_of_block(platform::Platform& system, recordio::RecordFiles& files,
                                 BlockEnd end, std::int32_t frame, std::int32_t record) {
  if (quiet(files)) return;
  Text warning = block_named(files, record, frame);
  if (frame == 1) warning.add(" (frame 1)");  // named even there: the one converted is another
  warning.add(" ");
  switch (end) {
    case BlockEnd::cut: warning.add("runs into the end of the data"); break;
    case BlockEnd::unreadable: warning.add("holds a record that cannot be read"); break;
    case BlockEnd::too_many: warning.add("has more than 999 atoms"); break;
    case BlockEnd::whole:
    case BlockEnd::run_ended: return;
  }
  put_line(system, warning.add("; it is not converted"));
}

[[gnu::cold]] void note_last_whole(platform::Platform& system, std::int32_t frame) {
  if (frame == 0) return;
  Text note;
  note.add("f05toxyz: note: frame ")
      .add(frame)
      .add(" is the last whole block; --frame ")
      .add(frame);
  put_line(system, note.add(" converts it"));
}

}  // namespace conversion
