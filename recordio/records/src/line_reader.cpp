// The line reader: blocks read as needed, lines taken where they lie or
// gathered across blocks, the record finder, and the records a pass after
// a rewind may skip.
#include "line_reader.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace recordio {
namespace {

using line_scan::kCarriageReturn;
using line_scan::kLineFeed;
using line_scan::kSubstitute;

// The start of the last record given is not known (after a skip that did
// not read).
constexpr std::uint64_t kUnknownStart = UINT64_MAX;

// What a record too short for a signature's columns shows at them: blanks,
// as a reader of columns sees it.
constexpr std::array<char, kRecordLength> kBlankRecord = [] {
  std::array<char, kRecordLength> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// What a pass over the whole lines of a block found.
struct Scan {
  const char* next = nullptr;  // the first byte after the records taken
  const char* last = nullptr;  // the start of the last of them
  std::uint64_t records = 0;
  bool matched = false;  // the last one matched
};

// Whether the record at start, at least as long as the farthest column,
// holds the signature's bytes.
inline bool shows(const RecordSignature& signature, const char* start) {
  for (std::size_t i = 0; i < signature.columns.size(); ++i) {
    if (start[signature.columns[i] - 1] != signature.bytes[i]) return false;
  }
  return true;
}

// The records of [first, end) up to the first that matches, LFs marked
// kMaskBytes at a time by mask_of; each record start is then tested
// without a branch but the rare match. A record at least as long as the
// farthest column holds every column's byte where it lies; a shorter one
// is tested on blanks, which no scannable signature holds. Its
// terminating CR, if any, is where the farthest column would be, and no
// scannable signature holds CR either. SUB never lies before end.
// keep_last: each record's start kept as it is passed (cheap on a short
// pass); otherwise the last one looked for once at the end (cheap on a
// long one, and a register fewer in the loop).
template <std::uint64_t (*mask_of)(const char*), bool keep_last>
inline Scan scan_with(const RecordSignature& signature, const char* first, const char* end) {
  std::uint32_t reach = 0;
  for (const std::uint32_t column : signature.columns) reach = std::max(reach, column);
  const std::uint32_t at0 = signature.columns[0] - 1, at1 = signature.columns[1] - 1,
                      at2 = signature.columns[2] - 1, at3 = signature.columns[3] - 1;
  // The four bytes as one word, as each record's are gathered: few
  // registers, so the offsets stay in them.
  const auto word = [](char c0, char c1, char c2, char c3) {
    return std::uint32_t{static_cast<unsigned char>(c0)} |
           std::uint32_t{static_cast<unsigned char>(c1)} << 8 |
           std::uint32_t{static_cast<unsigned char>(c2)} << 16 |
           std::uint32_t{static_cast<unsigned char>(c3)} << 24;
  };
  const std::uint32_t wanted =
      word(signature.bytes[0], signature.bytes[1], signature.bytes[2], signature.bytes[3]);
  // Locals, not the result's members, so that they stay in registers.
  const char* start = first;  // of the next record
  const char* last = first;
  std::uint64_t records = 0;
  // The records whose LFs mask marks among the kMaskBytes bytes at chunk.
  // true: the last one matched.
  auto test = [&](const char* chunk, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const char* const stop = chunk + static_cast<unsigned>(std::countr_zero(mask));
      const char* const bytes =
          static_cast<std::size_t>(stop - start) >= reach ? start : kBlankRecord.data();
      const bool matches = word(bytes[at0], bytes[at1], bytes[at2], bytes[at3]) == wanted;
      if constexpr (keep_last) last = start;
      start = stop + 1;
      ++records;
      if (matches) return true;
    }
    return false;
  };
  bool matched = false;
  for (const char* chunk = first; chunk < end; chunk += line_scan::kMaskBytes) {
    if (static_cast<std::size_t>(end - chunk) >= line_scan::kMaskBytes) {
      matched = test(chunk, mask_of(chunk));
    } else {
      char tail[line_scan::kMaskBytes] = {};  // no LF past the data
      std::memcpy(tail, chunk, static_cast<std::size_t>(end - chunk));
      matched = test(chunk, mask_of(tail));
    }
    if (matched) break;
  }
  if constexpr (!keep_last) {
    if (records > 0) {
      // Behind the LF before the last record's own, or at first.
      last = start - 1;
      while (last != first && last[-1] != kLineFeed) --last;
    }
  }
  return {start, last, records, matched};
}

Scan scan_block(const RecordSignature& signature, const char* first, const char* end) {
  return scan_with<line_scan::line_feed_mask, true>(signature, first, end);
}

#if defined(RECORDIO_AVX2_SCAN) && !defined(F05_PORTABLE_SCAN)
bool wide_marks() {
  static const bool available = line_scan::avx2_available();
  return available;
}

// Of the records behind the LFs of marks, those of could, the first that
// matches or is not whole before end (stop is end then): start, stop and
// the LFs of marks up to the one before it. start null: none. Out of the
// way of the usual chunk, which has no such record.
struct Candidate {
  const char* start = nullptr;
  const char* stop = nullptr;
  std::uint64_t before = 0;
};

[[gnu::noinline]] Candidate first_candidate(const RecordSignature& signature, std::uint32_t reach,
                                            const char* chunk, std::uint64_t marks,
                                            std::uint64_t could, const char* end) {
  for (; could != 0; could &= could - 1) {
    const unsigned p = static_cast<unsigned>(std::countr_zero(could));
    const std::uint64_t up_to_p = p == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << p) - 1;
    const char* const start = chunk + p + 1;
    const std::uint64_t later = marks & ~up_to_p;
    const char* const stop = later != 0
                                 ? chunk + std::countr_zero(later)
                                 : line_scan::find_line_feed(chunk + line_scan::kMaskBytes, end);
    if (stop == end ||
        (static_cast<std::size_t>(stop - start) >= reach && shows(signature, start))) {
      return {start, stop, static_cast<std::uint64_t>(std::popcount(marks & up_to_p))};
    }
  }
  return {};
}

// The same with AVX2, and most records not looked at one by one: a chunk's
// LF marks and the marks of the signature's last byte where a record
// behind each LF would hold it give the records that could match at once
// (none, in most chunks); only those are tested whole, the others only
// counted. The chunks are those whose column bytes lie before end; the
// first record and the rest of the pass are taken as scan_with takes them.
[[gnu::target("avx2,popcnt"), gnu::flatten]] Scan scan_avx2(const RecordSignature& signature,
                                                            const char* first, const char* end) {
  std::uint32_t reach = 0;
  for (const std::uint32_t column : signature.columns) reach = std::max(reach, column);
  const char* const head_stop = line_scan::find_line_feed(first, end);
  if (head_stop == end) return {first, first, 0, false};
  if (static_cast<std::size_t>(head_stop - first) >= reach && shows(signature, first)) {
    return {head_stop + 1, first, 1, true};
  }
  // From after, the rest as scan_with takes it; taken records before it,
  // the last of them ending at after - 1.
  auto rest_from = [&](const char* after, std::uint64_t taken) -> Scan {
    const Scan rest = scan_with<line_scan::line_feed_mask_avx2, false>(signature, after, end);
    if (rest.records > 0) return {rest.next, rest.last, taken + rest.records, rest.matched};
    const char* last = after - 1;
    while (last != first && last[-1] != kLineFeed) --last;
    return {after, last, taken, false};
  };
  // Each LF of a chunk ends a record: the first chunk starts at the LF of
  // the first record.
  // Behind the LF at p, column c is at p + c. The column looked at is the
  // signature's last (for the converter the tag's last digit, the rarest
  // of its bytes in the records before the block: the letters are those
  // of every real field written with D exponents).
  const std::uint32_t at = signature.columns[3];
  const __m256i line_feeds = _mm256_set1_epi8(kLineFeed);
  const __m256i column_bytes = _mm256_set1_epi8(signature.bytes[3]);
  std::uint64_t records = 0;
  std::uint64_t busy = 0;  // chunks with a record that could match
  const char* chunk = head_stop;
  // Bytes past this chunk's marks and column bytes, while >= 0.
  constexpr std::ptrdiff_t kChunk = static_cast<std::ptrdiff_t>(line_scan::kMaskBytes);
  std::ptrdiff_t room = (end - chunk) - kChunk - static_cast<std::ptrdiff_t>(at);
  for (; room >= 0; room -= kChunk, chunk += kChunk) {
    const std::uint64_t marks = line_scan::byte_mask_avx2(chunk, line_feeds);
    const std::uint64_t could = marks & line_scan::byte_mask_avx2(chunk + at, column_bytes);
    if (could != 0) [[unlikely]] {
      // The marks gain only while they pass over most records: where many
      // could match, the rest of the pass is taken record by record, from
      // behind the last LF before this chunk (head_stop at the earliest).
      constexpr std::uint64_t kTried = 32;
      const auto chunks = static_cast<std::uint64_t>((chunk - head_stop) / kChunk) + 1;
      if (++busy > kTried && busy * 8 > chunks) {
        const char* before = chunk - 1;
        while (*before != kLineFeed) --before;
        return rest_from(before + 1, records);
      }
      const Candidate found = first_candidate(signature, reach, chunk, marks, could, end);
      if (found.start != nullptr) {
        if (found.stop == end) return rest_from(found.start, records + found.before);
        return {found.stop + 1, found.start, records + found.before + 1, true};
      }
    }
    records += static_cast<std::uint64_t>(std::popcount(marks));
  }
  if (chunk == head_stop) return rest_from(head_stop + 1, 1);
  const char* last_stop = chunk - 1;  // back to the last LF counted, head_stop at the latest
  while (*last_stop != kLineFeed) --last_stop;
  return rest_from(last_stop + 1, records);
}
#endif

}  // namespace

LineReader::~LineReader() { delete stream_; }

bool LineReader::make_block(std::uint32_t capacity) {
  if (!block_.make_buffer(capacity)) {
    if (capacity <= kConsoleBufferSize) return false;
    capacity = kConsoleBufferSize;
    if (!block_.make_buffer(capacity)) return false;
  }
  read_size_ = capacity;
  return true;
}

// Precondition: every buffered input byte has been used and no output waits.
bool LineReader::refill() {
  if (stream_ != nullptr) return refill_stream();
  const std::uint64_t at = block_.system_position();
  block_.input_from(at);
  if (at == 0) {
    // Before the pass reads its first byte.
    pass_state_ = block_.system().file_state(block_.handle());
  } else if (!grow_tried_ && pass_state_.regular) {
    grow_for_reading();
  }
  platform::Transferred got =
      block_.system().read(block_.handle(), block_.input_space(), read_size_);
  if (got.error != 0) return refused(got.error);
  block_.received(static_cast<std::uint32_t>(std::min<std::size_t>(got.count, read_size_)));
  if (at == 0 && !format_checked_) return start_if_compressed();
  // One search for SUB a block.
  block_.find_data_end();
  return true;
}

// A regular file longer than one block is read in larger pieces: fewer
// system calls, the same bytes. Output still goes out a block at a time.
// Without the memory the block buffer serves on.
void LineReader::grow_for_reading() {
  grow_tried_ = true;
  if (block_.enlarge(kLargeReadSize)) read_size_ = kLargeReadSize;
}

// Out of the way of the usual line.
[[gnu::noinline]] LineReader::Line LineReader::gather_line(char* out, std::uint32_t limit) {
  const std::uint64_t first = block_.offset_of(block_.next());  // the line's first byte in the file
  gather_start_ = first;
  std::uint32_t k = 0;
  auto store = [&](const char* from, std::size_t count) {
    std::size_t taken = std::min<std::size_t>(count, limit - k);
    if (taken > 0) std::memcpy(out + k, from, taken);
    k += static_cast<std::uint32_t>(taken);  // the rest is dropped (condition 6, never reported)
  };
  auto record = [&](bool terminated) {
    ++lines_;
    line_start_ = first;
    return Line{LineEnd::record, out, k, terminated};
  };

  bool cr_waiting = false;
  for (;;) {
    if (block_.next() == block_.input_end()) {
      if (!refill()) return {LineEnd::failed, out, k};
      // At the end of the file (a refill that gave nothing) a waiting CR is dropped.
      if (block_.next() == block_.input_end()) {
        return k > 0 ? record(false) : Line{LineEnd::end_of_file, out, 0};
      }
    }
    if (cr_waiting) {
      if (*block_.next() == kLineFeed) {
        block_.take_to(block_.next() + 1);
        return record(true);
      }
      store(&kCarriageReturn, 1);  // a lone CR is data
      cr_waiting = false;
    }
    const char* start = block_.next();
    const char* stop = line_scan::find_line_byte(start, block_.input_end());
    store(start, static_cast<std::size_t>(stop - start));
    block_.take_to(stop);
    if (stop == block_.input_end()) continue;
    switch (*stop) {
      case kLineFeed: block_.take_to(stop + 1); return record(true);
      case kSubstitute:  // left in place: every later read finds it again
        return k > 0 ? record(false) : Line{LineEnd::end_of_file, out, 0};
      default:  // CR: its meaning depends on the next byte, perhaps after a refill
        block_.take_to(stop + 1);
        cr_waiting = true;
    }
  }
}

bool LineReader::scannable(const RecordSignature& signature) {
  for (std::size_t i = 0; i < signature.columns.size(); ++i) {
    const std::uint32_t column = signature.columns[i];
    const char byte = signature.bytes[i];
    if (column < 1 || column > kRecordLength || byte == ' ' || byte == kCarriageReturn) {
      return false;
    }
  }
  return true;
}

LineReader::Found LineReader::find_signature(const RecordSignature& signature, std::uint64_t most) {
  Found found;
  // A block holds fewer records than bytes: a larger most cannot be reached.
  if (most <= read_size_ || !block_.data_left()) return found;
  const char* const first = block_.next();
  const char* const end = block_.data_end();
#if defined(RECORDIO_AVX2_SCAN) && !defined(F05_PORTABLE_SCAN)
  // The processor is asked once, and only for a pass long enough to gain.
  constexpr std::ptrdiff_t kWorthAsking = 4096;
  const Scan scan = end - first >= kWorthAsking && wide_marks() ? scan_avx2(signature, first, end)
                                                                : scan_block(signature, first, end);
#else
  const Scan scan = scan_block(signature, first, end);
#endif
  if (scan.records == 0) return found;
  const char* const last_stop = scan.next - 1;
  std::size_t length = static_cast<std::size_t>(last_stop - scan.last);
  if (length > 0 && last_stop[-1] == kCarriageReturn) --length;
  found.records = scan.records;
  found.matched = scan.matched;
  found.last = {LineEnd::record, scan.last,
                static_cast<std::uint32_t>(std::min<std::size_t>(length, kRecordLength))};
  lines_ += scan.records;
  line_start_ = block_.offset_of(scan.last);
  block_.take_to(scan.next);
  return found;
}

bool LineReader::rewind_in_buffer() {
  mark_ = {lines_, line_start_, pass_state_, false};
  lines_ = 0;
  if (!block_.go_to(0)) return false;  // the file's first bytes are still here
  mark_.in_buffer = true;
  return true;
}

bool LineReader::last_line_start(std::uint64_t& offset) const {
  if (lines_ == 0 || line_start_ == kUnknownStart) return false;
  offset = line_start_;
  return true;
}

bool LineReader::resume_in_buffer(std::uint64_t offset, std::uint64_t lines) {
  lines_ = lines;
  line_start_ = kUnknownStart;  // until the next record given
  return block_.go_to(offset);
}

// Reading the records again would give the bytes the pass before read,
// and land at the start of its last record: in the buffer it left, or,
// when the file is the same (identity, size, modification time to the
// nanosecond, as the pass found it before reading), by one positioning.
LineReader::Skip LineReader::skip_before_mark(std::uint64_t count) {
  if (lines_ != 0 || count + 1 != mark_.lines || mark_.start == kUnknownStart) {
    return Skip::must_read;
  }
  if (mark_.in_buffer) {
    // Nothing was read or written since the REWIND that kept the buffer,
    // or it would not hold the file's first bytes now.
    if (block_.start_offset() != 0 || !block_.go_to(mark_.start)) return Skip::must_read;
  } else if (stream_ != nullptr) {
    // A stream is read once: the same bytes by what it kept.
    if (!leave_block()) return Skip::failed;
    block_.input_from(mark_.start);
  } else {
    if (!mark_.state.known || !mark_.state.regular) return Skip::must_read;
    const platform::FileState now = block_.system().file_state(block_.handle());
    if (!(now == mark_.state)) return Skip::must_read;
    platform::SystemError error = block_.system().seek(block_.handle(), mark_.start);
    if (error != 0) {
      refusal_ = error;
      return Skip::failed;
    }
    block_.input_from(mark_.start);
    pass_state_ = now;
  }
  lines_ = count;
  line_start_ = kUnknownStart;
  return Skip::done;
}

}  // namespace recordio
