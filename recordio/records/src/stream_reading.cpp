// The line reader on a stream (stream_store.h): the blocks come from the
// store, which reads the source once; the reader tells it which bytes a
// later pass reads again as each block is left: with the blocks kept,
// every byte but those a search passed over; otherwise the record each
// search found, from there to its block's end. A file whose first bytes
// show a compressed format becomes such a stream at its first read.
#include <algorithm>
#include <new>

#include "line_reader.h"

namespace recordio {

const StreamFault* LineReader::stream_fault() const {
  static constexpr StreamFault kNoStreamMemory{StreamFault::Kind::copying, 0, "out of memory"};
  if (no_stream_memory_) return &kNoStreamMemory;
  if (stream_ == nullptr || stream_->fault().kind == StreamFault::Kind::none) return nullptr;
  return &stream_->fault();
}

bool LineReader::read_once() {
  format_checked_ = true;  // the store looks at the first bytes itself
  stream_ = new (std::nothrow) StreamStore(block_.system_, block_.handle_, rereading_);
  return stream_ != nullptr;
}

// The first block of a file read the usual way: compressed, the file is
// read as a stream from here on, those bytes the decoder's first input.
bool LineReader::start_if_compressed() {
  format_checked_ = true;
  const decoding::Format format = decoding::format_of({block_.buffer_, block_.valid_});
  if (format == decoding::Format::plain) {
    block_.data_end_ = static_cast<std::uint32_t>(
        line_scan::find_byte(block_.buffer_, block_.buffer_ + block_.valid_,
                             line_scan::kSubstitute) -
        block_.buffer_);
    return true;
  }
  stream_ = new (std::nothrow) StreamStore(block_.system_, block_.handle_, rereading_);
  if (stream_ == nullptr) {
    no_stream_memory_ = true;
    return false;
  }
  if (!stream_->start_compressed(format, block_.buffer_, block_.valid_)) {
    block_.valid_ = 0;
    return false;
  }
  block_.forget_block(0);
  block_.holds_input_ = true;
  return refill_stream();
}

bool LineReader::refill_stream() {
  if (!leave_block()) return false;
  const std::uint64_t at =
      block_.holds_input_ ? block_.buffer_offset_ + block_.valid_ : block_.buffer_offset_;
  block_.valid_ = 0;
  block_.index_ = 0;
  block_.data_end_ = 0;
  block_.holds_input_ = true;
  if (!grow_tried_ && at != 0) grow_for_reading();
  const StreamStore::Got got = stream_->read(at, block_.buffer_, read_size_);
  if (stream_fault() != nullptr) return false;
  block_.buffer_offset_ = got.offset;
  block_.valid_ = static_cast<std::uint32_t>(got.count);
  if (got.frontier && got.count > 0) {
    frontier_block_ = true;
    if (!searching_) keep_from_ = rereading_.blocks ? block_.buffer_offset_ : kNoOffset;
  }
  block_.data_end_ = got.without_substitute
                         ? block_.valid_
                         : static_cast<std::uint32_t>(
                               line_scan::find_byte(block_.buffer_, block_.buffer_ + block_.valid_,
                                                    line_scan::kSubstitute) -
                               block_.buffer_);
  return true;
}

bool LineReader::leave_block() {
  if (stream_ == nullptr || !frontier_block_) return true;
  frontier_block_ = false;
  const std::uint64_t end = block_.buffer_offset_ + block_.valid_;
  std::uint64_t from = kNoOffset;
  if (stream_->keeps_all()) {
    from = block_.buffer_offset_;
  } else if (searching_) {
    // The line being gathered across this refill may be the one found;
    // one that was not gives its place to it.
    if (tentative_ != gather_start_) {
      if (tentative_ != kNoOffset) stream_->drop_between(tentative_, UINT64_MAX);
      tentative_ = gather_start_;
    }
    from = std::max(gather_start_, block_.buffer_offset_);
  } else if (keep_from_ != kNoOffset) {
    from = std::max(keep_from_, block_.buffer_offset_);
  }
  keep_from_ = kNoOffset;
  if (from >= end) return true;
  return stream_->keep(from, block_.buffer_ + (from - block_.buffer_offset_),
                       static_cast<std::size_t>(end - from));
}

void LineReader::begin_search() {
  if (stream_ == nullptr) return;
  const std::uint64_t here = block_.position();
  if (!rereading_.blocks) {
    // What the search before found has been read: only the head stays.
    stream_->drop_between(0, here);
  } else if (frontier_block_ && keep_from_ != kNoOffset && keep_from_ < here) {
    (void)stream_->keep(keep_from_, block_.buffer_ + (keep_from_ - block_.buffer_offset_),
                        static_cast<std::size_t>(here - keep_from_));
  }
  keep_from_ = kNoOffset;
  searching_ = true;
}

void LineReader::end_search() {
  if (stream_ == nullptr) return;
  searching_ = false;
  const std::uint64_t found = line_start_;
  if (tentative_ != kNoOffset && (lines_ == 0 || tentative_ != found)) {
    stream_->drop_between(tentative_, UINT64_MAX);
  }
  tentative_ = kNoOffset;
  if (lines_ == 0) return;
  // The rest of the block, from the record found on (or from the block's
  // start, when the record began in a block kept already).
  keep_from_ = std::max(found, block_.buffer_offset_);
}

bool LineReader::drain() {
  if (stream_ == nullptr) return true;
  if (!leave_block()) return false;
  const std::uint64_t here = block_.position();
  if (!stream_->drain(block_.buffer_, read_size_)) return false;
  block_.forget_block(here);
  block_.holds_input_ = true;
  return true;
}

}  // namespace recordio
