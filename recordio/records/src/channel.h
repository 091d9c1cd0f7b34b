// The open file behind a connection, a thin channel: the handle, opened
// lazily (for reading at the first read, with write access at the first
// write), and the copy of a file that cannot be repositioned. The lines
// come from the line reader (line_reader.h) it is built on, the records
// written go through its record writer (record_writer.h); both share its
// block. Knows nothing of units, records counts or conditions of
// statements; a failure leaves a channel condition and the step that
// failed (channel_fault.h), for the caller to turn into an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "channel_fault.h"
#include "line_reader.h"
#include "record_writer.h"
#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

class FileChannel {
 public:
  // buffered: output collects in the buffer; otherwise each record goes
  // straight to the system. Input is always read a buffer at a time.
  // owns_handle: close() closes the handle (not so for standard output).
  FileChannel(platform::Platform& system, platform::Handle handle, bool buffered, bool owns_handle)
      : block_{system, handle},
        reader_(block_),
        writer_(block_, fault_, buffered),
        owns_handle_(owns_handle) {}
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
  bool ready_for_reading() { return block_.handle() != platform::kNoHandle || open_for_reading(); }

  using Line = LineReader::Line;
  using LineEnd = LineReader::LineEnd;
  // Reads one line, keeping at most limit bytes of it; the rest of a
  // longer line is passed over. A line that lies whole in the block buffer
  // is given where it lies, valid until the next call on this channel;
  // one that spans a refill is gathered in out (limit bytes). Does not
  // allocate.
  Line read_line(char* out, std::uint32_t limit);

  // The common case of read_line, and the record finder (line_reader.h).
  LineReader::Found find_signature(const RecordSignature& signature, std::uint64_t most) {
    return reader_.find_signature(signature, most);
  }
  using Found = LineReader::Found;
  static bool scannable(const RecordSignature& signature) {
    return LineReader::scannable(signature);
  }
  bool take_whole_line(std::uint32_t limit, Line& line) {
    return reader_.take_whole_line(limit, line);
  }

  // Back to the first byte of the file; reuses the buffer when it still
  // holds the file's first bytes. Remembers where the last record given
  // before it started, for skip_before_mark.
  bool rewind();

  // Right after rewind(): the records before the last one given before it
  // passed over unread when that is sure to give what reading them would
  // (LineReader::skip_before_mark); a refused positioning sets the
  // condition.
  using Skip = LineReader::Skip;
  Skip skip_before_mark(std::uint64_t count);

  // The file offset of the last record given (line_reader.h).
  bool last_line_start(std::uint64_t& offset) const { return reader_.last_line_start(offset); }
  // Reading goes on at the file offset, from the buffer when it holds it.
  // lines: the records before it. false: condition set.
  bool read_from(std::uint64_t offset, std::uint64_t lines);

  // Flushes and, when the channel owns it, closes the handle; the handle
  // is released even when the flush fails. Reports the first failure. A
  // file being replaced takes the old one's place only when keep holds and
  // no write to it failed; otherwise the old file stays as it was.
  bool close(bool keep = true);

  // Gets what the first write needs: the replacement, or write access.
  // false: condition set.
  bool ready_for_writing();

  // The records written, once ready_for_writing, through the channel's
  // record writer (record_writer.h), which nothing else reaches.
  bool write_record(const char* data, std::uint32_t size) {
    return writer_.write_record(data, size);
  }
  bool cut_marked() const { return writer_.cut_marked(); }
  bool cut() { return writer_.cut(); }
  void set_cut_mark(bool set) { writer_.set_cut_mark(set); }
  void replace_when_written() { writer_.replace_when_written(); }
  platform::SystemError prepare_replacement(const char* name) {
    return writer_.prepare_replacement(name);
  }
  std::optional<platform::FileIdentity> written_file() const { return writer_.written_file(); }
  void end_records_with_line_feed() { writer_.end_records_with_line_feed(); }
  // Writes out the buffered output (RecordWriter::flush).
  bool flush() { return writer_.flush(); }
  bool ends_inside_line() const { return writer_.ends_inside_line(); }
  void line_ended() { writer_.line_ended(); }

  // What a later pass reads again, should the file prove to be a stream
  // (a compressed file, at its first read). Before the first transfer.
  void set_rereading(Rereading rereading) { reader_.set_rereading(rereading); }
  // Before the first transfer: the file cannot be repositioned, and is
  // read once as a stream (stream_store.h) from now on. false: condition
  // set.
  bool read_as_stream();
  // Reads the rest of a stream and throws it away: a compressed one's
  // damage may lie at its end. Nothing for any other file. false:
  // condition set.
  bool read_to_end();
  // A search passes over records: a stream keeps only the one it finds.
  void begin_search() { reader_.begin_search(); }
  void end_search() { reader_.end_search(); }
  bool streaming() const { return reader_.streaming(); }

  // The failure is one no statement handles (a stream that cannot go on).
  bool failure_unhandled() const { return fault_.unhandled; }

  platform::Handle handle() const { return block_.handle(); }

  ChannelCondition condition() const { return fault_.condition; }
  ChannelStep failed_step() const { return fault_.step; }
  // The words of the last condition: its text, or the system's description.
  std::string_view condition_text() const;

  // For a failure found outside the channel (a record count that would
  // overflow, a record that is too long).
  void set_condition(ChannelCondition condition, ChannelStep step);

 private:
  bool fail(ChannelCondition condition, ChannelStep step, platform::SystemError error = 0) {
    return fault_.fail(condition, step, error);
  }
  bool open_for_reading();
  bool gain_write_access();
  // A failed read: the stream's fault when it failed there, else the
  // system's refusal. Always false.
  bool fail_reading(ChannelStep step);

  Block block_;  // the handle and the buffer, which the reader and the writer share
  LineReader reader_;
  ChannelFault fault_;
  RecordWriter writer_;
  bool owns_handle_;
  const char* name_ = nullptr;  // what to open when the handle is not enough
  bool can_write_ = true;       // the handle has write access
  platform::Access writing_ = platform::Access::read_write;
};

}  // namespace recordio
