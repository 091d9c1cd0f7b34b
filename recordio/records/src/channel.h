// The open file behind a connection: a handle, opened lazily, the copy of
// a file that cannot be repositioned, and the record writer, on top of the
// line reader (line_reader.h), whose block buffer the writer shares. Knows
// nothing of units, records counts or conditions of statements; a failure
// leaves a channel condition and the step that failed, for the caller to
// turn into an error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "line_reader.h"
#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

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

class FileChannel : private LineReader {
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

  using LineReader::Line;
  using LineReader::LineEnd;
  // Reads one line, keeping at most limit bytes of it; the rest of a
  // longer line is passed over. A line that lies whole in the block buffer
  // is given where it lies, valid until the next call on this channel;
  // one that spans a refill is gathered in out (limit bytes). Does not
  // allocate.
  Line read_line(char* out, std::uint32_t limit);

  // The common case of read_line, and the record finder (line_reader.h).
  using LineReader::take_whole_line;
  using LineReader::Found;
  using LineReader::scannable;
  using LineReader::find_signature;

  // The record's bytes, then CR LF. false: condition set.
  bool write_record(const char* data, std::uint32_t size);

  // Writes out the buffered output. Bytes that cannot be written are
  // dropped, so a failure is reported once. false: condition set.
  bool flush();

  // Back to the first byte of the file; reuses the buffer when it still
  // holds the file's first bytes. Remembers where the last record given
  // before it started, for skip_before_mark.
  bool rewind();

  // Right after rewind(): the records before the last one given before it
  // passed over unread when that is sure to give what reading them would
  // (LineReader::skip_before_mark); a refused positioning sets the
  // condition.
  using LineReader::Skip;
  Skip skip_before_mark(std::uint64_t count);

  // The file offset of the last record given (line_reader.h).
  using LineReader::last_line_start;
  // Reading goes on at the file offset, from the buffer when it holds it.
  // lines: the records before it. false: condition set.
  bool read_from(std::uint64_t offset, std::uint64_t lines);

  // Writes out the first record after OPEN or REWIND at once; the file
  // was ended at that record's start when write_record was given it.
  bool cut();

  // Flushes and, when the channel owns it, closes the handle; the handle
  // is released even when the flush fails. Reports the first failure. A
  // file being replaced takes the old one's place only when keep holds and
  // no write to it failed; otherwise the old file stays as it was.
  bool close(bool keep = true);

  // The file is written as a new one that takes the place of the old
  // whole when closed (Platform::open_replacement), when the first record
  // written goes to its start and the system can make one; otherwise in
  // place.
  void replace_when_written() { replace_whole_ = true; }

  // Gets what the first write needs: the replacement, or write access.
  // false: condition set.
  bool ready_for_writing();

  // The file that records written end up in, once ready_for_writing: the
  // one replaced, or the one open; none for a character device or when
  // the system cannot say.
  std::optional<platform::FileIdentity> written_file();

  // Set once the file written has been compared with the others of the run.
  bool writing_checked = false;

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
  bool open_for_reading();
  bool gain_write_access();
  bool leave_reading();
  bool start_replacement();
  bool put(const char* data, std::size_t size);
  bool write_through(const char* data, std::size_t size);
  void note_written(const char* data, std::size_t count);
  bool end_file_here();
  void note_whole_lines(std::uint64_t start, std::size_t count);
  void drop_torn_record();

  bool buffered_;
  bool owns_handle_;
  const char* name_ = nullptr;  // what to open when the handle is not enough
  bool can_write_ = true;       // the handle has write access
  platform::Access writing_ = platform::Access::read_write;
  bool replace_whole_ = false;  // replace_when_written() was asked
  bool replacing_ = false;      // handle_ is the new file of a replacement
  bool fresh_replacement_ = false;  // and nothing has been written to it yet
  bool write_failed_ = false;   // a write, a cut or a positioning for one failed
  platform::FileIdentity replaced_;  // the file the replacement is to replace

  bool dirty_ = false;       // the buffer holds output not yet written
  bool inside_line_ = false; // the last byte the system took was not LF
  bool line_feed_only_ = false;
  // Whole records only: a write that fails part-way has the file cut back
  // behind the last record wholly written since OPEN or REWIND.
  bool tracking_records_ = false;  // the offsets below hold since the first record
  std::uint64_t record_end_ = 0;   // file offset behind the last record given
  std::uint64_t whole_end_ = 0;    // file offset behind the last record wholly written

  ChannelCondition condition_ = ChannelCondition::none;
  ChannelStep step_ = ChannelStep::opening;
  platform::SystemError error_ = 0;
};

}  // namespace recordio
