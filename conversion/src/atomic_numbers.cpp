// The atomic-number reader: the four header records passed over, then the
// atomic numbers eight to a record, and the rule of how many records the
// atom count needs, which the warnings also count with.
#include <algorithm>
#include <array>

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

constexpr std::array<std::uint32_t, kNumbersPerRecord> kNumberColumns = {
    recordio::field_column(kAtomicNumberLayout, 0), recordio::field_column(kAtomicNumberLayout, 1),
    recordio::field_column(kAtomicNumberLayout, 2), recordio::field_column(kAtomicNumberLayout, 3),
    recordio::field_column(kAtomicNumberLayout, 4), recordio::field_column(kAtomicNumberLayout, 5),
    recordio::field_column(kAtomicNumberLayout, 6), recordio::field_column(kAtomicNumberLayout, 7)};
static_assert(kNumberColumns[0] == 6 && kNumberColumns[7] == 76);

// The last record read holds a number in a field after the last atom's.
bool numbers_after_last_atom(const RunState& state) {
  const std::size_t atoms = state.atom_count > 0 ? static_cast<std::size_t>(state.atom_count) : 0;
  const auto records = static_cast<std::size_t>(atomic_number_records(state.atom_count));
  for (std::size_t k = atoms + 1; k <= records * kNumbersPerRecord; ++k) {
    if (state.atoms.atomic_number[k] != 0) return true;
  }
  return false;
}

// The record just read with the atomic-number layout, its eight fields
// valid integers, holds numbers: not all of its fields are blank.
bool any_number(recordio::RecordView record) {
  for (const std::uint32_t column : kNumberColumns) {
    for (std::uint32_t c = column; c < column + kNumberWidth; ++c) {
      if (record.column(c) != ' ') return true;
    }
  }
  return false;
}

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

void Title::set(std::string_view record) {
  const std::size_t end = record.find_last_not_of(" \r");
  length_ = end == std::string_view::npos ? 0 : std::min(end + 1, bytes_.size());
  std::copy_n(record.begin(), length_, bytes_.begin());
}

std::int32_t atomic_number_records(std::int32_t atom_count) {
  constexpr auto kPerRecord = static_cast<std::int32_t>(kNumbersPerRecord);
  return atom_count > kPerRecord ? (atom_count + kPerRecord - 1) / kPerRecord : 1;
}

bool read_atomic_numbers(recordio::RecordFiles& files, RunState& state,
                         std::int32_t* numbers_beyond) {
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
  if (numbers_beyond == nullptr) return true;

  const std::int32_t last = kHeaderRecords + atomic_number_records(state.atom_count);
  *numbers_beyond = 0;
  if (numbers_after_last_atom(state)) {
    *numbers_beyond = last;
  } else {
    // The record after them holds atomic numbers too when it reads as one
    // (a text line, a blank line or a coordinate record does not); its end
    // of file or a refused read only means there is nothing to warn of.
    std::array<std::int32_t, kNumbersPerRecord> next_numbers{};
    const ItemRef items[kNumbersPerRecord] = {
        ItemRef::integer(next_numbers[0]), ItemRef::integer(next_numbers[1]),
        ItemRef::integer(next_numbers[2]), ItemRef::integer(next_numbers[3]),
        ItemRef::integer(next_numbers[4]), ItemRef::integer(next_numbers[5]),
        ItemRef::integer(next_numbers[6]), ItemRef::integer(next_numbers[7])};
    const recordio::Status next =
        recordio::read_with_layout(files, input, kAtomicNumberLayout, items, true);
    if (next.ended()) return false;
    if (next.ok() && any_number(files.record(input))) *numbers_beyond = last + 1;
  }
  return true;
}

}  // namespace conversion
