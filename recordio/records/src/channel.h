// The open file behind a connection: a handle, an optional block buffer,
// the line reader and the record writer. Knows nothing of units, records
// counts or conditions of statements; a failure leaves a channel condition
// and the step that failed, for the caller to turn into an error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "line_scan.h"
#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

// What one system read asks for once a regular file proves longer than
// one block.
inline constexpr std::uint32_t kLargeReadSize = 64 * 1024;

enum class ChannelCondition : std::uint8_t {
  none = 0,
  short_write = 1,       // "disk full"
  invalid_record = 2,    // "invalid record"
  no_memory = 3,         // "out of memory"
  bad_operation = 4,     // "bad operation"
  end_of_file = 5,       // "end of file"
  record_truncated = 6,  // "record truncated": never reported
  refused = 7,           // the system's own description
};

// The step a failure happened in, for the wording of its diagnostic.
enum class ChannelStep : std::uint8_t { opening, reading, writing, positioning, cutting, closing, copying };

class FileChannel {
 public:
  // buffered: output collects in the buffer; otherwise each record goes
  // straight to the system. Input is always read a buffer at a time.
  // owns_handle: close() closes the handle (not so for standard output).
  FileChannel(platform::Platform& system, platform::Handle handle, bool buffered,
              bool owns_handle);
  ~FileChannel();
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  // Gets a buffer of capacity bytes, or of kConsoleBufferSize bytes when
  // that much cannot be had. false: no memory at all (condition 3).
  bool make_buffer(std::uint32_t capacity);

  // A file is asked of the system only as it is used. The handle the
  // channel was made with may be none (kNoHandle: a FIFO, whose opening
  // waits for the other end, or a file that may only be written) and may
  // lack write access (can_write false). Then the first read without a
  // handle opens name for reading, and the first write without write
  // access opens it for writing (access), in place of the handle.
  void open_when_used(const char* name, bool can_write, platform::Access writing);

  // Opens the file for reading now if it is not open yet (a FIFO).
  // false: condition set.
  bool ready_for_reading() { return handle_ != platform::kNoHandle || open_for_reading(); }

  enum class LineEnd : std::uint8_t { record, end_of_file, failed };
  struct Line {
    LineEnd end = LineEnd::record;
    const char* data = nullptr;  // the stored bytes: in the block buffer or in out
    std::uint32_t length = 0;    // at most limit
  };
  // Reads one line, keeping at most limit bytes of it; the rest of a
  // longer line is passed over. A line that lies whole in the block buffer
  // is given where it lies, valid until the next call on this channel;
  // one that spans a refill is gathered in out (limit bytes). Does not
  // allocate.
  Line read_line(char* out, std::uint32_t limit);

  // The common case of read_line, taken without copying: the line and its
  // LF lie in the buffer before any SUB. A CR just before the LF is the
  // CR LF terminator; any other CR is data. false: nothing taken, and
  // read_line decides.
  bool take_whole_line(std::uint32_t limit, Line& line) {
    if (index_ >= data_end_) return false;
    const char* start = buffer_ + index_;
    const char* end = buffer_ + data_end_;
    const char* stop = line_scan::find_line_feed(start, end);
    if (stop == end) return false;
    std::size_t length = static_cast<std::size_t>(stop - start);
    if (length > 0 && stop[-1] == line_scan::kCarriageReturn) --length;
    line = {LineEnd::record, start, static_cast<std::uint32_t>(std::min<std::size_t>(length, limit))};
    ++lines_;
    line_start_ = buffer_offset_ + index_;
    index_ = static_cast<std::uint32_t>(stop - buffer_ + 1);
    return true;
  }

  // The record's bytes, then CR LF. false: condition set.
  bool write_record(const char* data, std::uint32_t size);

  // Writes out the buffered output. Bytes that cannot be written are
  // dropped, so a failure is reported once. false: condition set.
  bool flush();

  // Back to the first byte of the file; reuses the buffer when it still
  // holds the file's first bytes. Remembers where the last record given
  // before it started, for skip_before_mark.
  bool rewind();

  // Right after rewind(): passes over the first count records without
  // reading them, when they are all the records before the last one
  // given before the rewind and reading them again is sure to give what
  // that pass read: the buffer still holds them, or the file is the same
  // (identity, size and modification time to the nanosecond, as before
  // that pass read its first byte). must_read: nothing done, read them;
  // failed: the positioning was refused (condition set).
  enum class Skip : std::uint8_t { done, must_read, failed };
  Skip skip_before_mark(std::uint64_t count);

  // The file offset of the last record given; false when not known (after
  // a skip that did not read it).
  bool last_line_start(std::uint64_t& offset) const;
  // Reading goes on at the file offset, from the buffer when it holds it.
  // lines: the records before it. false: condition set.
  bool read_from(std::uint64_t offset, std::uint64_t lines);

  // Writes out the first record after OPEN or REWIND at once; the file
  // was ended at that record's start when write_record was given it.
  bool cut();

  // Flushes and, when the channel owns it, closes the handle; the handle
  // is released even when the flush fails. Reports the first failure.
  bool close();

  // Before the first transfer: copies every byte of the file to copy (an
  // empty file open for reading and writing), a buffer at a time, and
  // reads from copy from then on, from its start. The channel owns copy
  // either way; the handle it had is closed when it owned it. false:
  // condition set, reading for a failed read of the file, copying for a
  // failed write or positioning of the copy.
  bool copy_to(platform::Handle copy);

  // Records end in LF alone instead of CR LF.
  void end_records_with_line_feed() { line_feed_only_ = true; }

  bool cut_mark = false;

  platform::Handle handle() const { return handle_; }

  // Whether the bytes the system last took stop inside a line: a write
  // that failed part-way tore it. Someone else ended the line: line_ended().
  bool ends_inside_line() const { return inside_line_; }
  void line_ended() { inside_line_ = false; }

  ChannelCondition condition() const { return condition_; }
  ChannelStep failed_step() const { return step_; }
  platform::SystemError system_error() const { return error_; }
  // The words of the last condition: its text, or the system's description.
  std::string_view condition_text() const;

  // For a failure found outside the channel (a record count that would
  // overflow, a record that is too long).
  void set_condition(ChannelCondition condition, ChannelStep step);

 private:
  bool fail(ChannelCondition condition, ChannelStep step, platform::SystemError error = 0);
  Line gather_line(char* out, std::uint32_t limit);
  bool refill();
  bool open_for_reading();
  bool gain_write_access();
  void grow_for_reading();
  bool leave_reading();
  bool put(const char* data, std::size_t size);
  bool write_through(const char* data, std::size_t size);
  void note_written(const char* data, std::size_t count);
  bool end_file_here();
  void note_whole_lines(std::uint64_t start, std::size_t count);
  void drop_torn_record();

  platform::Platform& system_;
  platform::Handle handle_;
  bool buffered_;
  bool owns_handle_;
  const char* name_ = nullptr;  // what to open when the handle is not enough
  bool can_write_ = true;       // the handle has write access
  platform::Access writing_ = platform::Access::read_write;

  char* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;   // the block: output goes out in pieces of at most this
  std::uint32_t read_size_ = 0;  // what one system read asks for: the block, or more
  bool grow_tried_ = false;
  // File offset of buffer_[0]. The system's position is buffer_offset_ +
  // valid_ while the buffer holds input, buffer_offset_ otherwise.
  std::uint64_t buffer_offset_ = 0;
  std::uint32_t valid_ = 0;  // bytes in the buffer (input read, or output waiting)
  std::uint32_t index_ = 0;  // next input byte
  std::uint32_t data_end_ = 0;  // input bytes before the buffer's first SUB (0: no input)
  bool dirty_ = false;       // the buffer holds output not yet written
  bool inside_line_ = false; // the last byte the system took was not LF
  bool line_feed_only_ = false;
  bool holds_input_ = false; // the buffer holds bytes read from the file
  // Whole records only: a write that fails part-way has the file cut back
  // behind the last record wholly written since OPEN or REWIND.
  bool tracking_records_ = false;  // the offsets below hold since the first record
  std::uint64_t record_end_ = 0;   // file offset behind the last record given
  std::uint64_t whole_end_ = 0;    // file offset behind the last record wholly written

  // The skip after a rewind. A pass is the reading since OPEN or REWIND.
  platform::FileState pass_state_;  // the file before this pass read its first byte
  std::uint64_t lines_ = 0;         // records given in this pass
  std::uint64_t line_start_ = 0;    // file offset of the last of them
  struct Mark {
    std::uint64_t lines = 0;  // records given in the pass before the last rewind
    std::uint64_t start = 0;  // file offset of the last of them
    platform::FileState state;
    bool in_buffer = false;   // the rewind kept the buffer, which holds them all
  };
  Mark mark_;

  ChannelCondition condition_ = ChannelCondition::none;
  ChannelStep step_ = ChannelStep::opening;
  platform::SystemError error_ = 0;
};

}  // namespace recordio
