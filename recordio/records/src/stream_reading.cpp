// The line reader on a stream (stream_store.h): the blocks come from the
// store, which reads the source once; the reader tells it which bytes a
// later pass reads again as each block is left: with the blocks kept,
// every byte but those a search passed over; otherwise the record each
// search found, from there to its block's end. A file whose first bytes
// show a compressed format becomes such a stream at its first read.
#include <algorithm>
#include <new>
#include <string_view>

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
  stream_ = new (std::nothrow) StreamStore(block_.system(), block_.handle(), rereading_);
  return stream_ != nullptr;
}

// The first block of a file read the usual way: compressed, the file is
// read as a stream from here on, those bytes the decoder's first input.
bool LineReader::start_if_compressed() {
  format_checked_ = true;
  const std::string_view first = block_.bytes();
  const decoding::Format format = decoding::format_of({first.data(), first.size()});
  if (format == decoding::Format::plain) {
    block_.find_data_end();
    return true;
  }
  stream_ = new (std::nothrow) StreamStore(block_.system(), block_.handle(), rereading_);
  if (stream_ == nullptr) {
    no_stream_memory_ = true;
    return false;
  }
  if (!stream_->start_compressed(format, first.data(), first.size())) {
    block_.received(0);
    return false;
  }
  block_.input_from(0);
  return refill_stream();
}

bool LineReader::refill_stream() {
  if (!leave_block()) return false;
  const std::uint64_t at = block_.system_position();
  block_.input_from(at);
  if (!grow_tried_ && at != 0) grow_for_reading();
  const StreamStore::Got got = stream_->read(at, block_.input_space(), read_size_);
  if (stream_fault() != nullptr) return false;
  block_.input_from(got.offset);
  block_.received(static_cast<std::uint32_t>(got.count));
  if (got.frontier && got.count > 0) {
    frontier_block_ = true;
    if (!searching_) keep_from_ = rereading_.blocks ? got.offset : kNoOffset;
  }
  if (got.without_substitute) {
    block_.data_without_substitute();  // the decoder looked as it gave the bytes
  } else {
    block_.find_data_end();
  }
  return true;
}

bool LineReader::leave_block() {
  if (stream_ == nullptr || !frontier_block_) return true;
  frontier_block_ = false;
  const std::uint64_t end = block_.end_offset();
  std::uint64_t from = kNoOffset;
  if (stream_->keeps_all()) {
    from = block_.start_offset();
  } else if (searching_) {
    // The line being gathered across this refill, else the last record
    // taken (a line begun at the block's end has nothing in it yet), may
    // be the one found, or the one a search that finds nothing stops at
    // and is read again after it; one that was not gives its place to it.
    std::uint64_t line = gather_start_;
    std::uint64_t last = 0;
    if (last_line_start(last) && (last > line || line >= end)) line = last;
    if (tentative_ != line) {
      if (tentative_ != kNoOffset) stream_->drop_between(tentative_, UINT64_MAX);
      tentative_ = line;
    }
    from = std::max(line, block_.start_offset());
  } else if (keep_from_ != kNoOffset) {
    from = std::max(keep_from_, block_.start_offset());
  }
  keep_from_ = kNoOffset;
  if (from >= end) return true;
  return stream_->keep(from, block_.at(from), static_cast<std::size_t>(end - from));
}

void LineReader::begin_search() {
  // Marked searching even before there is a stream: a compressed file
  // becomes one at its first read, which may be this search's.
  const std::uint64_t here = block_.position();
  search_from_ = here;
  searching_ = true;
  if (stream_ == nullptr) return;
  if (!rereading_.blocks) {
    // What the search before found has been read: only the head stays.
    stream_->drop_between(0, here);
  } else if (frontier_block_ && keep_from_ != kNoOffset && keep_from_ < here) {
    (void)stream_->keep(keep_from_, block_.at(keep_from_),
                        static_cast<std::size_t>(here - keep_from_));
  }
  keep_from_ = kNoOffset;
}

void LineReader::end_search() {
  searching_ = false;
  if (stream_ == nullptr) return;
  const std::uint64_t found = line_start_;
  if (tentative_ != kNoOffset && (lines_ == 0 || tentative_ != found)) {
    stream_->drop_between(tentative_, UINT64_MAX);
  }
  tentative_ = kNoOffset;
  if (lines_ == 0) return;
  // What the search passed over goes, though kept: a block kept whole
  // when a search stepped back to a record found across its start holds
  // the records after that one, the last of them cut at the block's end,
  // and a later pass would join that piece to the next record kept.
  if (rereading_.blocks && search_from_ < found && stream_->kept_end() > search_from_) {
    stream_->drop_between(search_from_, found);
  }
  // The rest of the block, from the record found on (or from the block's
  // start, when the record began in a block kept already).
  keep_from_ = std::max(found, block_.start_offset());
}

bool LineReader::drain() {
  if (stream_ == nullptr) return true;
  if (!leave_block()) return false;
  const std::uint64_t here = block_.position();
  if (!stream_->drain(block_.input_space(), read_size_)) return false;
  block_.input_from(here);
  return true;
}

}  // namespace recordio
