#include <algorithm>

#include "stages.h"
#include "recordio/decode.h"

namespace conversion {
namespace {

using recordio::ItemRef;

constexpr int kHeaderRecords = 4;

constexpr std::size_t kNumbersPerRecord = 8;
constexpr std::size_t kMaxNumberRecords = 125;  // 1000 slots, eight to a record

// Header records are only passed over: five characters, never used.
constexpr recordio::FieldLayout kHeaderLayout = recordio::parse_layout("(5A)");
// Eight atomic numbers in columns 6-8, 16-18, ..., 76-78.
constexpr recordio::FieldLayout kAtomicNumberLayout = recordio::parse_layout("(5X,I3,7(7X,I3))");
constexpr std::uint32_t kNumberWidth = 3;
static_assert(kHeaderLayout.valid && kAtomicNumberLayout.valid);
static_assert(kMaxNumberRecords * kNumbersPerRecord == kMaxAtoms);

// The column of the first field of record that is no atomic number, and
// its text; 0 when every field reads.
std::uint32_t malformed_field(recordio::RecordView record, std::string_view& text) {
  for (std::size_t k = 0; k < kNumbersPerRecord; ++k) {
    const std::uint32_t column = recordio::field_column(kAtomicNumberLayout, k);
    if (recordio::decode_int_field(record, column, kNumberWidth).error != 0) {
      const std::string_view stored = record.stored();
      const std::size_t from = std::min<std::size_t>(column - 1, stored.size());
      text = stored.substr(from, std::min<std::size_t>(kNumberWidth, stored.size() - from));
      return column;
    }
  }
  return 0;
}

// One atomic-number record into items. A record that does not decode is
// found once more, to say where it fails, then read again as before, so
// that its condition ends the run with the usual diagnostic. false: the
// run has ended.
bool read_numbers(recordio::RecordFiles& files, recordio::Connection& input,
                  std::span<const recordio::ItemRef> items, RunState& state) {
  const recordio::RecordFiles::RecordMark before = files.mark_record(input);
  if (!before.known)
    return recordio::read_with_layout(files, input, kAtomicNumberLayout, items, false).ok();
  const recordio::Status read =
      recordio::read_with_layout(files, input, kAtomicNumberLayout, items, true);
  if (read.ok() || read.ended()) return read.ok();
  if (read.result() == recordio::kMalformedField && files.return_to_record(input, before).ok() &&
      files.read_line(input, true).ok() && files.read_line(input, true).ok()) {
    std::string_view text;
    if (const std::uint32_t column = malformed_field(files.record(input), text)) {
      MalformedNumber& at = state.malformed;
      at.record = input.record_count;
      at.column = column;
      at.field_length = static_cast<std::uint32_t>(std::min(text.size(), at.field.size()));
      std::copy_n(text.begin(), at.field_length, at.field.begin());
      at.file = input.name != nullptr ? input.name : "";
    }
  }
  // Back to the record before it (the mark takes that one again), and on.
  if (files.ended() || files.return_to_record(input, before).ended() ||
      files.read_line(input, false).ended()) {
    return false;
  }
  return recordio::read_with_layout(files, input, kAtomicNumberLayout, items, false).ok();
}

}  // namespace

bool read_atomic_numbers(recordio::RecordFiles& files, RunState& state) {
  if (files.rewind_unit(kInputUnit).ended()) return false;
  recordio::Connection& input = *files.unit_connection(kInputUnit);

  char header[5];
  const ItemRef header_item[] = {ItemRef::character(header)};
  for (int r = 0; r < kHeaderRecords; ++r) {
    if (!recordio::read_with_layout(files, input, kHeaderLayout, header_item, false).ok()) {
      return false;
    }
    if (r == 0) state.title.set(files.record(input).stored());
  }

  std::array<std::int32_t, kMaxAtoms + 1>& numbers = state.atoms.atomic_number;
  std::int32_t remaining = state.atom_count;
  for (std::size_t r = 1; r <= kMaxNumberRecords; ++r) {
    const std::size_t first = kNumbersPerRecord * (r - 1) + 1;
    const ItemRef items[kNumbersPerRecord] = {
        ItemRef::integer(numbers[first + 0]), ItemRef::integer(numbers[first + 1]),
        ItemRef::integer(numbers[first + 2]), ItemRef::integer(numbers[first + 3]),
        ItemRef::integer(numbers[first + 4]), ItemRef::integer(numbers[first + 5]),
        ItemRef::integer(numbers[first + 6]), ItemRef::integer(numbers[first + 7])};
    if (!read_numbers(files, input, items, state)) return false;
    // The test follows the read: even a run of no atoms reads one record.
    remaining -= static_cast<std::int32_t>(kNumbersPerRecord);
    if (remaining <= 0) break;
  }
  return true;
}

void Title::set(std::string_view record) {
  const std::size_t end = record.find_last_not_of(" \r");
  length_ = end == std::string_view::npos ? 0 : std::min(end + 1, bytes_.size());
  std::copy_n(record.begin(), length_, bytes_.begin());
}

bool numbers_after_last_atom(const RunState& state) {
  const std::size_t atoms = state.atom_count > 0 ? static_cast<std::size_t>(state.atom_count) : 0;
  const std::size_t records = atoms == 0 ? 1 : (atoms + kNumbersPerRecord - 1) / kNumbersPerRecord;
  for (std::size_t k = atoms + 1; k <= records * kNumbersPerRecord; ++k) {
    if (state.atoms.atomic_number[k] != 0) return true;
  }
  return false;
}

}  // namespace conversion
