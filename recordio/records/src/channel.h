// The open file behind a connection, a thin channel: the handle, opened
// lazily (for reading at the first read, with write access at the first
// write), and the copy of a file that cannot be repositioned. The lines
// come from its line reader (line_reader.h), the records written go
// through its record writer (record_writer.h); both work on its block
// (block.h), and its callers reach neither. Knows nothing of units,
// record counts or conditions of statements; a failure leaves a channel
// condition and the step that failed (channel_fault.h), for the caller to
// turn into an error.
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

  // OPEN of a named file. A file is asked of the system only as it is
  // used. The handle the channel was made with may be none (kNoHandle: a
  // FIFO, whose opening waits for the other end, or a file that may only
  // be written) and may lack write access (can_write false). Then the
  // first read without a handle opens name for reading, and the first
  // write without write access opens it for writing (access), in place of
  // the handle. output: how the records written meet the file. Not 0
  // (prepared only): no new file could be made for that reason, nothing is
  // left, and nothing may be written. Each kind adds to the one before.
  enum class Output : std::uint8_t {
    passing,   // a device: records pass as they come
    cut,       // the file ends behind the first record written
    replaced,  // the same, in a new file that takes the old one's place
               // whole when finished, where the system can make one
    prepared,  // replaced, the output found and its new file made now
  };
  platform::SystemError open_when_used(const char* name, bool can_write, platform::Access writing,
                                       Output output);

  // Before the first transfer, from a unit that may be read. What a later
  // pass reads again, should the file prove to be a stream (a compressed
  // file, at its first read); the file opened for reading now if it is not
  // yet (a FIFO); and, when it cannot be repositioned, read once as a
  // stream (stream_store.h) from now on. failed: condition set.
  enum class Source : std::uint8_t { failed, file, stream };
  Source prepare_reading(Rereading rereading);

  // Reads one line, keeping at most limit bytes of it; the rest of a
  // longer line is passed over. A line that lies whole in the block buffer
  // is given where it lies, valid until the next call on this channel;
  // one that spans a refill is gathered in out (limit bytes). Does not
  // allocate.
  LineReader::Line read_line(char* out, std::uint32_t limit);
  // The common case of read_line, and the record finder (line_reader.h).
  bool take_whole_line(std::uint32_t limit, LineReader::Line& line) {
    return reader_.take_whole_line(limit, line);
  }
  LineReader::Found find_signature(const RecordSignature& signature, std::uint64_t most) {
    return reader_.find_signature(signature, most);
  }
  // A search passes over records: a stream keeps only the one it finds.
  void begin_search() { reader_.begin_search(); }
  void end_search() { reader_.end_search(); }

  // Back to the first byte of the file; reuses the buffer when it still
  // holds the file's first bytes. Remembers where the last record given
  // before it started, for skip_before_mark. cut_mark: the next record
  // written is the first (RecordWriter::set_cut_mark).
  bool rewind(bool cut_mark);

  // Right after rewind(): the records before the last one given before it
  // passed over unread when that is sure to give what reading them would
  // (LineReader::skip_before_mark); a refused positioning sets the
  // condition.
  LineReader::Skip skip_before_mark(std::uint64_t count);

  // The file offset of the last record given (line_reader.h).
  bool last_line_start(std::uint64_t& offset) const { return reader_.last_line_start(offset); }
  // Reading goes on at the file offset, from the buffer when it holds it.
  // lines: the records before it. false: condition set.
  bool read_from(std::uint64_t offset, std::uint64_t lines);

  // Reads the rest of a stream and throws it away: a compressed one's
  // damage may lie at its end. Nothing for any other file. false:
  // condition set.
  bool read_to_end();

  // Gets what the first write needs: the replacement, or write access.
  // false: condition set.
  bool ready_for_writing();
  // The file that records written end up in: the one replaced, or the
  // one open; none for a character device, a file made by the run, or
  // when the system cannot say.
  std::optional<platform::FileIdentity> written_file() const { return writer_.written_file(); }

  // The records written, once ready_for_writing, through the channel's
  // record writer (record_writer.h), which nothing else reaches.
  bool write_record(const char* data, std::uint32_t size) {
    return writer_.write_record(data, size);
  }
  // Records end in LF alone instead of CR LF.
  void end_records_with_line_feed() { writer_.end_records_with_line_feed(); }
  // Writes out the buffered output (RecordWriter::flush).
  bool flush() { return writer_.flush(); }
  // Ends with CR LF a line that a write failing part-way tore, before
  // other words go to the same file (RecordWriter::end_torn_line).
  void end_torn_line() { writer_.end_torn_line(); }

  // Flushes and, when the channel owns it, closes the handle; the handle
  // is released even when the flush fails. Reports the first failure. A
  // file being replaced takes the old one's place only when keep holds and
  // no write to it failed; otherwise the old file stays as it was.
  bool close(bool keep = true);

  // The failure is one no statement handles (a stream that cannot go on).
  bool failure_unhandled() const { return fault_.unhandled; }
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
  bool read_as_stream();
  bool to_start();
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
