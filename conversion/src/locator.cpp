#include <cstdint>
#include <limits>

#include "conversion/run.h"
#include "recordio/layout.h"

namespace conversion {
namespace {

using recordio::ElementKind;
using recordio::FieldLayout;

// Four one-character fields at the columns of the exponent letters of a
// coordinate record's three reals and of the last digit of its tag.
constexpr FieldLayout kLocatorLayout = recordio::parse_layout("(16X,A,19X,A,19X,A,7X,A)");

// The columns of the one-character fields of a flat layout. The locator
// reads those bytes straight from the record: a one-character field is
// nothing but its column's byte.
constexpr std::array<std::uint32_t, 4> single_character_columns(const FieldLayout& layout) {
  std::array<std::uint32_t, 4> columns{};
  std::size_t found = 0;
  std::uint32_t column = 1;
  for (std::size_t i = 1; i < layout.size; ++i) {
    const recordio::LayoutElement& e = layout.elements[i];
    for (std::uint32_t r = 0; r < e.repeat; ++r) {
      if (e.kind == ElementKind::skip) {
        column += e.width;
      } else {
        columns[found++] = column;  // a layout with more than four fields fails the build here
        column += 1;
      }
    }
  }
  return columns;
}

constexpr std::array<std::uint32_t, 4> kSignatureColumns = single_character_columns(kLocatorLayout);
static_assert(kSignatureColumns == std::array<std::uint32_t, 4>{17, 37, 57, 65});

bool matches(recordio::RecordView record, std::array<char, 4> signature) {
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (record.column(kSignatureColumns[i]) != signature[i]) return false;
  }
  return true;
}

}  // namespace

void locate_coordinate_block(recordio::RecordFiles& files, std::array<char, 4> signature,
                             std::int32_t& records_before, Search search) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  for (;;) {
    recordio::Status status = files.read_line(input, true);
    if (status.ended()) return;
    if (status.ok()) {
      // The record files refuse a record count past the 32-bit range, so
      // this cannot pass it either; the check keeps that visible.
      if (records_before < std::numeric_limits<std::int32_t>::max()) ++records_before;
      if (!matches(files.record(input), signature)) continue;
    } else if (status.result() == recordio::kEndOfFile) {
      if (search == Search::first) report(files, "*** Data Not Found ***");
    } else {
      report(files, "*** Read Error ***");
      report(files, "*** Data Not Found ***");
    }
    --records_before;
    return;
  }
}

}  // namespace conversion
