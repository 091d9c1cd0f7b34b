// The stream read once: the source read (and decoded) at the frontier, the
// head kept as it goes by, the ranges handed over kept in memory and then
// in a temporary file, and the rest of the source drained at the end.
#include "stream_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "line_scan.h"

namespace recordio {
namespace {

// What one read of a compressed source asks the system for.
constexpr std::size_t kInputBytes = std::size_t{64} * 1024;
// The most ranges kept apart: beyond them everything is kept.
constexpr std::size_t kMostRanges = 8192;

}  // namespace

StreamStore::StreamStore(platform::Platform& system, platform::Handle source, Rereading rereading)
    : system_(system), source_(source), rereading_(rereading), head_left_(rereading.head_records) {}

StreamStore::~StreamStore() {
  delete decoder_;
  delete[] input_;
  delete[] ranges_;
  delete[] memory_;
  if (spill_ != platform::kNoHandle) (void)system_.close(spill_);
}

bool StreamStore::fail(StreamFault::Kind kind, platform::SystemError error,
                       std::string_view reason) {
  fault_ = {kind, error, reason};
  return false;
}

bool StreamStore::start_compressed(decoding::Format format, const char* first, std::size_t size) {
  detected_ = true;
  if (!decoding::built_in(format)) {
    return fail(StreamFault::Kind::decoding, 0, decoding::not_built_in(format));
  }
  input_ = new (std::nothrow) unsigned char[std::max(kInputBytes, size)];
  decoder_ = input_ != nullptr ? decoding::make_decoder(format) : nullptr;
  if (decoder_ == nullptr) return fail(StreamFault::Kind::decoding, 0, "out of memory");
  if (size > 0) std::memcpy(input_, first, size);
  input_size_ = size;
  input_used_ = 0;
  return true;
}

// The first bytes of a stream, at least a signature's worth unless it ends
// first, tell whether it is compressed. Plain: they are the first bytes
// given (count of them in buffer); compressed: the decoder's first input.
bool StreamStore::detect(char* buffer, std::size_t& count, std::size_t size) {
  detected_ = true;
  count = 0;
  while (count < decoding::kSignatureBytes) {
    const platform::Transferred got = system_.read(source_, buffer + count, size - count);
    if (got.error != 0) return fail(StreamFault::Kind::reading, got.error);
    if (got.count == 0) {
      source_ended_ = true;
      break;
    }
    count += got.count;
  }
  const decoding::Format format = decoding::format_of({buffer, count});
  if (format == decoding::Format::plain) return true;
  const std::size_t first = count;
  count = 0;
  return start_compressed(format, buffer, first);
}

std::size_t StreamStore::read_plain(char* buffer, std::size_t size) {
  if (source_ended_) return 0;
  const platform::Transferred got = system_.read(source_, buffer, size);
  if (got.error != 0) {
    fail(StreamFault::Kind::reading, got.error);
    return 0;
  }
  if (got.count == 0) source_ended_ = true;
  return std::min(got.count, size);
}

// Decodes until some bytes come out, the data ends or it fails.
std::size_t StreamStore::read_decoded(char* buffer, std::size_t size) {
  while (!stream_ended_) {
    if (input_used_ == input_size_ && !source_ended_) {
      const platform::Transferred got = system_.read(source_, input_, kInputBytes);
      if (got.error != 0) {
        fail(StreamFault::Kind::reading, got.error);
        return 0;
      }
      input_size_ = std::min(got.count, kInputBytes);
      input_used_ = 0;
      if (input_size_ == 0) source_ended_ = true;
    }
    const decoding::Step step = decoder_->decode(input_ + input_used_, input_size_ - input_used_,
                                                 buffer, size, source_ended_);
    if (!step.failure.empty()) {
      fail(StreamFault::Kind::decoding, 0, step.failure);
      return 0;
    }
    input_used_ += step.consumed;
    if (step.ended) stream_ended_ = true;
    if (step.produced > 0) {
      without_substitute_ = step.without_substitute;
      return step.produced;
    }
    if (!stream_ended_ && source_ended_ && step.consumed == 0) {
      fail(StreamFault::Kind::decoding, 0, "the compressed data ends early");
      return 0;
    }
  }
  return 0;
}

std::size_t StreamStore::read_source(char* buffer, std::size_t size) {
  if (fault_.kind != StreamFault::Kind::none) return 0;
  if (!detected_) {
    std::size_t count = 0;
    if (!detect(buffer, count, size)) return 0;
    if (decoder_ == nullptr) return count;
  }
  return decoder_ != nullptr ? read_decoded(buffer, size) : read_plain(buffer, size);
}

StreamStore::Got StreamStore::read(std::uint64_t offset, char* buffer, std::size_t size) {
  // The kept range that holds offset, or the first after it.
  const Range* range =
      std::partition_point(ranges_, ranges_ + range_count_,
                           [offset](const Range& r) { return r.offset + r.length <= offset; });
  if (range != ranges_ + range_count_) {
    const std::uint64_t from = std::max(offset, range->offset);
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, range->offset + range->length - from));
    if (!load_bytes(range->at + (from - range->offset), buffer, count)) return {0, from, false};
    return {count, from, false};
  }
  const std::uint64_t at = frontier_;
  without_substitute_ = false;
  const std::size_t count = read_source(buffer, size);
  frontier_ += count;
  if (count > 0 && head_left_ > 0) keep_head(at, buffer, count);
  return {count, at, true, without_substitute_};
}

// The records of the head are counted by their LFs as the bytes go by.
void StreamStore::keep_head(std::uint64_t offset, const char* bytes, std::size_t size) {
  const char* end = bytes + size;
  const char* p = bytes;
  while (head_left_ > 0 && p != end) {
    p = line_scan::find_byte(p, end, line_scan::kLineFeed);
    if (p == end) break;
    ++p;
    --head_left_;
  }
  const std::size_t kept = static_cast<std::size_t>(p - bytes);
  head_end_ = offset + kept;
  (void)keep(offset, bytes, kept);  // a failure stays in the fault, for the next read
}

// The last slot of a full table still takes one range: from then on the
// reader hands over every byte, and each keep joins it.
bool StreamStore::add_range(std::uint64_t offset, std::uint64_t length) {
  if (range_count_ > 0) {
    Range& last = ranges_[range_count_ - 1];
    if (last.offset + last.length == offset) {
      last.length += length;
      return true;
    }
  }
  if (range_count_ + 1 >= range_capacity_) {
    const std::size_t capacity = range_capacity_ == 0 ? 16 : range_capacity_ * 2;
    Range* larger = capacity <= kMostRanges ? new (std::nothrow) Range[capacity] : nullptr;
    if (larger != nullptr) {
      if (range_count_ > 0) std::copy_n(ranges_, range_count_, larger);
      delete[] ranges_;
      ranges_ = larger;
      range_capacity_ = capacity;
    } else {
      keeps_all_ = true;
      if (range_count_ == range_capacity_) return false;
    }
  }
  ranges_[range_count_++] = {offset, length, stored_};
  return true;
}

bool StreamStore::keep(std::uint64_t offset, const char* bytes, std::size_t size) {
  if (fault_.kind != StreamFault::Kind::none) return false;
  if (range_count_ > 0) {
    const Range& last = ranges_[range_count_ - 1];
    const std::uint64_t end = last.offset + last.length;
    if (offset < end) {
      const std::uint64_t skipped = std::min<std::uint64_t>(end - offset, size);
      bytes += skipped;
      size -= static_cast<std::size_t>(skipped);
      offset += skipped;
    }
  }
  if (size == 0) return true;
  if (!store_bytes(stored_, bytes, size)) return false;
  if (!add_range(offset, size)) return fail(StreamFault::Kind::copying, 0, "out of memory");
  stored_ += size;
  return true;
}

// The kept bytes of [from, to) go; those after them move down in the
// store to close the gap (only what lies after: the records a search
// found, or nothing). Without memory for the new table nothing goes.
void StreamStore::drop_between(std::uint64_t from, std::uint64_t to) {
  if (keeps_all_ || fault_.kind != StreamFault::Kind::none || range_count_ == 0) return;
  from = std::max(from, head_end_);
  if (from >= to) return;
  const std::size_t capacity = std::max(range_capacity_, range_count_ + 1);  // one may split in two
  Range* table = new (std::nothrow) Range[capacity];
  if (table == nullptr) return;
  std::size_t count = 0;
  std::uint64_t at = ranges_[0].at;  // where the next piece kept goes in the store
  bool moved = true;
  auto take = [&](std::uint64_t offset, std::uint64_t length, std::uint64_t was) {
    if (length == 0) return;
    if (was != at) moved = moved && move_bytes(was, at, length);
    table[count++] = {offset, length, at};
    at += length;
  };
  for (std::size_t i = 0; i < range_count_; ++i) {
    const Range& r = ranges_[i];
    const std::uint64_t end = r.offset + r.length;
    if (r.offset < from) take(r.offset, std::min(end, from) - r.offset, r.at);
    if (end > to) {
      const std::uint64_t start = std::max(r.offset, to);
      take(start, end - start, r.at + (start - r.offset));
    }
  }
  delete[] ranges_;
  ranges_ = table;
  range_capacity_ = capacity;
  range_count_ = count;
  stored_ = at;
  (void)moved;  // a failed move stays in the fault, for the next read
}

// Moves kept bytes down the store, a piece at a time.
bool StreamStore::move_bytes(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  char piece[4096];
  while (length > 0) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof piece));
    if (!load_bytes(from, piece, count) || !store_bytes(to, piece, count)) return false;
    from += count;
    to += count;
    length -= count;
  }
  return true;
}

bool StreamStore::store_bytes(std::uint64_t at, const char* bytes, std::size_t size) {
  if (at < kMemoryBytes) {
    if (memory_ == nullptr) {
      memory_ = new (std::nothrow) char[kMemoryBytes];
      if (memory_ == nullptr) return fail(StreamFault::Kind::copying, 0, "out of memory");
    }
    const std::size_t here =
        std::min<std::size_t>(size, kMemoryBytes - static_cast<std::size_t>(at));
    std::memcpy(memory_ + at, bytes, here);
    bytes += here;
    size -= here;
    at += here;
  }
  if (size == 0) return true;
  if (spill_ == platform::kNoHandle) {
    const platform::Opened opened = system_.open_temporary();
    if (opened.error != 0) return fail(StreamFault::Kind::copying, opened.error);
    spill_ = opened.handle;
    spill_position_ = 0;
  }
  const std::uint64_t position = at - kMemoryBytes;
  if (position != spill_position_) {
    const platform::SystemError error = system_.seek(spill_, position);
    if (error != 0) return fail(StreamFault::Kind::copying, error);
  }
  const platform::Transferred put = system_.write(spill_, bytes, size);
  spill_position_ = position + put.count;
  if (put.error != 0) return fail(StreamFault::Kind::copying, put.error);
  if (put.count < size) return fail(StreamFault::Kind::copying, 0, "disk full");
  return true;
}

bool StreamStore::load_bytes(std::uint64_t at, char* buffer, std::size_t size) {
  if (at < kMemoryBytes) {
    const std::size_t here =
        std::min<std::size_t>(size, kMemoryBytes - static_cast<std::size_t>(at));
    std::memcpy(buffer, memory_ + at, here);
    buffer += here;
    size -= here;
    at += here;
  }
  if (size == 0) return true;
  std::uint64_t position = at - kMemoryBytes;
  if (position != spill_position_) {
    const platform::SystemError error = system_.seek(spill_, position);
    if (error != 0) return fail(StreamFault::Kind::copying, error);
  }
  while (size > 0) {
    const platform::Transferred got = system_.read(spill_, buffer, size);
    if (got.error != 0) return fail(StreamFault::Kind::copying, got.error);
    if (got.count == 0)
      return fail(StreamFault::Kind::copying, 0, "the temporary file ended early");
    buffer += got.count;
    size -= got.count;
    spill_position_ = position += got.count;
  }
  return true;
}

bool StreamStore::drain(char* buffer, std::size_t size) {
  for (;;) {
    const std::size_t count = read_source(buffer, size);
    if (fault_.kind != StreamFault::Kind::none) return false;
    if (count == 0) return true;
    frontier_ += count;
  }
}

}  // namespace recordio
