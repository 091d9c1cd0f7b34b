// The coordinate-block locator: the search for the signature record,
// from the top of the file or on from where the input stands, and its
// reports.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "stages.h"
#include "recordio/layout.h"

namespace conversion {
namespace {

// Four one-character fields at the columns of the exponent letters of a
// coordinate record's three reals and of the last digit of its tag.
constexpr recordio::FieldLayout kLocatorLayout =
    recordio::parse_layout("(16X,A1,19X,A1,19X,A1,7X,A1)");

constexpr std::array<std::uint32_t, 4> kSignatureColumns = {
    recordio::field_column(kLocatorLayout, 0), recordio::field_column(kLocatorLayout, 1),
    recordio::field_column(kLocatorLayout, 2), recordio::field_column(kLocatorLayout, 3)};
static_assert(kSignatureColumns == std::array<std::uint32_t, 4>{17, 37, 57, 65});

}  // namespace

bool locate_coordinate_block(recordio::RecordFiles& files, std::array<char, 4> signature,
                             std::int32_t& records_before, Search search) {
  recordio::Connection& input = *files.unit_connection(kInputUnit);
  std::int64_t taken = 0;
  const recordio::Status status = files.find_record(input, {kSignatureColumns, signature}, taken);
  // Counted as the records were taken: the record files refuse a record
  // count past the 32-bit range, so this cannot pass it either; the bound
  // keeps that visible.
  records_before = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::int64_t{records_before} + taken, std::numeric_limits<std::int32_t>::max()));
  if (status.ended()) return false;
  if (status.result() == recordio::kEndOfFile) {
    if (search == Search::first) report(files, kDataNotFound);
  } else if (!status.ok()) {
    report(files, kReadError);
    report(files, kDataNotFound);
  }
  --records_before;
  return !files.ended();  // a report that could not be written ends it
}

}  // namespace conversion
