// The reading side of a channel: the block buffer, lines taken from it
// one at a time or a block at a time by the record finder, and the proof
// after a rewind that lets a later pass skip records without reading them.
// Knows nothing of conditions: a refused system call leaves its error for
// the channel (refusal()). The channel holds it and the block it reads
// through (block.h), which the record writer (record_writer.h) shares:
// output collects in the same bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "block.h"
#include "line_scan.h"
#include "stream_store.h"
#include "platform/platform.h"
#include "recordio/connection.h"
#include "recordio/record_view.h"

namespace recordio {

// What one system read asks for once a regular file proves longer than
// one block.
inline constexpr std::uint32_t kLargeReadSize = 64 * 1024;

class LineReader {
 public:
  // Reads through the block, which the channel holds.
  explicit LineReader(Block& block) : block_(block) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  enum class LineEnd : std::uint8_t { record, end_of_file, failed };
  struct Line {
    LineEnd end = LineEnd::record;
    const char* data = nullptr;  // the stored bytes: in the block buffer or in out
    std::uint32_t length = 0;    // at most limit
    // A record with its line end; false for the last record of the data,
    // ended by the end of the file or a SUB.
    bool terminated = true;
  };

  // The common read, taken without copying: the line and its LF lie in
  // the buffer before any SUB. A CR just before the LF is the CR LF
  // terminator; any other CR is data. false: nothing taken, and the
  // channel's read_line decides.
  bool take_whole_line(std::uint32_t limit, Line& line) {
    if (!block_.data_left()) return false;
    const char* start = block_.next();
    const char* end = block_.data_end();
    const char* stop = line_scan::find_line_feed(start, end);
    if (stop == end) return false;
    std::size_t length = static_cast<std::size_t>(stop - start);
    if (length > 0 && stop[-1] == line_scan::kCarriageReturn) --length;
    line = {LineEnd::record, start,
            static_cast<std::uint32_t>(std::min<std::size_t>(length, limit))};
    ++lines_;
    line_start_ = block_.offset_of(start);
    block_.take_to(stop + 1);
    return true;
  }

  // Whether find_signature can look for this signature: each byte is one
  // a stored record can hold at its column and a record too short for
  // the columns cannot (no blank, no CR), every column within a record.
  static bool scannable(const RecordSignature& signature);

  // The records of the buffer taken as take_whole_line(kRecordLength)
  // would take them one by one, at most most of them, up to the first
  // whose bytes match the scannable signature (taken too) or the last
  // whose LF lies in the buffer before any SUB. A line that spans a
  // refill, and anything else, is left to read_line.
  struct Found {
    std::uint64_t records = 0;  // taken, the matching one included
    bool matched = false;
    Line last;  // the last record taken (matched: the matching one)
  };
  Found find_signature(const RecordSignature& signature, std::uint64_t most);

  // Right after a rewind: passes over the first count records without
  // reading them, when they are all the records before the last one
  // given before the rewind and reading them again is sure to give what
  // that pass read: the buffer still holds them, or the file is the same
  // (identity, size and modification time to the nanosecond, as before
  // that pass read its first byte). must_read: nothing done, read them;
  // failed: the positioning was refused (refusal()).
  enum class Skip : std::uint8_t { done, must_read, failed };
  Skip skip_before_mark(std::uint64_t count);

  // The file offset of the last record given; false when not known (after
  // a skip that did not read it).
  bool last_line_start(std::uint64_t& offset) const;

  // A block buffer of capacity bytes. false: no memory.
  bool make_block(std::uint32_t capacity);

  // Every other line, byte rule by byte rule, gathered in out: across
  // refills, at SUB and at the end of the file. The handle is open and no
  // output waits in the buffer. failed: refusal() says why.
  Line gather_line(char* out, std::uint32_t limit);

  // REWIND's part in the reading: remembers the pass that ends for
  // skip_before_mark, and goes back to the file's first byte in the buffer
  // when the buffer still holds it (true). false: the channel positions
  // the file and empties the block (Block::forget).
  bool rewind_in_buffer();

  // The next record given is the one at the file offset, after lines
  // records of this pass (its start known once it is given). true: the
  // buffer holds that byte, and reading goes on there; false: the channel
  // positions the file there and the block waits for input there
  // (Block::input_from).
  bool resume_in_buffer(std::uint64_t offset, std::uint64_t lines);

  // The error of the last system call the reader saw refused.
  platform::SystemError refusal() const { return refusal_; }

  // Streams (stream_reading.cpp). What a later pass reads again, should
  // the file prove to be a stream; before the first read.
  void set_rereading(Rereading rereading) { rereading_ = rereading; }
  // Reads the handle once from now on, as a stream (it cannot be
  // repositioned). false: no memory.
  bool read_once();
  bool streaming() const { return stream_ != nullptr; }
  // The stream's failure, when a refill failed there (nullptr: the
  // system's refusal() says why).
  const StreamFault* stream_fault() const;
  // Before the buffer is given other bytes than the next: what the stream
  // keeps of the bytes it holds is handed over. false: stream_fault().
  bool leave_block();
  // A search (RecordFiles::find_record) passes over records no later pass
  // reads again: a stream keeps of them only the one it finds.
  void begin_search();
  void end_search();
  // The rest of a stream read and thrown away. false: stream_fault().
  bool drain();

 private:
  Block& block_;
  bool refill();
  bool refill_stream();
  bool start_if_compressed();
  void grow_for_reading();
  bool refused(platform::SystemError error) {
    refusal_ = error;
    return false;
  }

  std::uint32_t read_size_ = 0;  // what one system read asks for: the block, or more
  bool grow_tried_ = false;
  platform::SystemError refusal_ = 0;

  // The skip after a rewind. A pass is the reading since OPEN or REWIND.
  platform::FileState pass_state_;  // the file before this pass read its first byte
  std::uint64_t lines_ = 0;         // records given in this pass
  std::uint64_t line_start_ = 0;    // file offset of the last of them
  struct Mark {
    std::uint64_t lines = 0;  // records given in the pass before the last rewind
    std::uint64_t start = 0;  // file offset of the last of them
    platform::FileState state;
    bool in_buffer = false;  // the rewind kept the buffer, which holds them all
  };
  Mark mark_;

  // A stream: what is kept, and of the block in the buffer.
  static constexpr std::uint64_t kNoOffset = UINT64_MAX;
  Rereading rereading_;
  StreamStore* stream_ = nullptr;
  bool format_checked_ = false;
  bool no_stream_memory_ = false;        // a file's first bytes looked at for compression
  bool frontier_block_ = false;          // the buffer holds bytes the stream has not kept yet
  std::uint64_t keep_from_ = kNoOffset;  // of those, the ones from here on are kept
  bool searching_ = false;
  std::uint64_t gather_start_ = 0;       // the line gather_line is taking
  std::uint64_t tentative_ = kNoOffset;  // a line a search kept in case it is the one found
};

}  // namespace recordio
