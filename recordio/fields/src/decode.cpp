// The integer and character field decoders.
#include "recordio/decode.h"

#include <cstdint>
#include <cstring>

#include "field_scan.h"

namespace recordio {

using detail::field_fits;
using detail::FieldText;

namespace {

// The usual integer field, "   12" or "  -3": blanks, an optional '-',
// one to nine digits to its end, so no range to check. false: another
// shape, which scan_integer decides.
bool plain_integer(const char* p, const char* end, std::int32_t& value) {
  p = detail::skip_blanks(p, end);
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (p == end || end - p > 9) return false;
  std::int32_t magnitude = 0;
  for (; p != end; ++p) {
    const unsigned d = detail::digit_value(*p);
    if (d > 9) return false;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

int decode_char_field(RecordView record, std::uint32_t column, std::span<char> item) {
  if (!field_fits(column, item.size())) return kFieldBeyondRecord;
  const FieldText field(record, column, static_cast<std::uint32_t>(item.size()));
  if (!item.empty()) std::memcpy(item.data(), field.text().data(), item.size());
  return 0;
}

Decoded<std::int32_t> decode_int_field(RecordView record, std::uint32_t column,
                                       std::uint32_t width) {
  if (!field_fits(column, width)) return {0, kFieldBeyondRecord};
  const FieldText field(record, column, width);
  const std::string_view text = field.text();
  const char* const end = text.data() + text.size();
  if (std::int32_t value = 0; plain_integer(text.data(), end, value)) return {value, 0};
  return detail::scan_integer(text.data(), end);
}

}  // namespace recordio
