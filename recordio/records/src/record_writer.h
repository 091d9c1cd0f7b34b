// The record writer of a channel: records collected in the block or
// written through, the rules of the first record after OPEN or REWIND
// (the file cut there, or a new file that replaces the old one whole),
// and whole records only after a failed write. Writes to the block's
// handle, which has write access by then (the channel gets it); a
// failure is left in the channel's fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "block.h"
#include "channel_fault.h"
#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

class RecordWriter {
 public:
  // buffered: output collects in the block; otherwise each record goes
  // straight to the system.
  RecordWriter(Block& block, ChannelFault& fault, bool buffered)
      : block_(block), fault_(fault), buffered_(buffered) {}
  // Never finished: a new file made to replace the old one goes.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // The record's bytes, then CR LF. false: fault set.
  bool write_record(const char* data, std::uint32_t size);

  // Writes out the buffered output. Bytes that cannot be written are
  // dropped, so a failure is reported once. false: fault set.
  bool flush();
  bool dirty() const { return dirty_; }

  // The next record written is the first after OPEN or REWIND: the file
  // is ended at its start when it is written, and it is written out at
  // once (cut()).
  void set_cut_mark(bool set) { cut_mark_ = set; }
  bool cut_marked() const { return cut_mark_; }
  // Writes out that first record; the mark is cleared.
  bool cut();
  // Back to the file's first byte: the next record starts the file again.
  void rewound() { tracking_records_ = false; }

  // The file is written as a new one that takes the place of the old
  // whole when finished (Platform::open_replacement), when the first
  // record written goes to its start and the system can make one;
  // otherwise in place.
  void replace_when_written() { replace_whole_ = true; }
  // Before the first write with the cut mark set: the new file made, and
  // the block's handle, which read the old one, given up. false: that
  // handle's close was refused (fault set); true otherwise, the file then
  // replaced or written in place. Asked once.
  bool start_replacement(const char* name);
  // The block's handle is the new file of a replacement.
  bool replacing() const { return replacing_; }
  // The new file takes the old one's place when keep holds and no write
  // to it failed; the handle is closed either way.
  platform::SystemError finish_replacement(bool keep);

  // The file that records written end up in: the one replaced, or the
  // one open; none for a character device or when the system cannot say.
  std::optional<platform::FileIdentity> written_file() const;

  // Records end in LF alone instead of CR LF.
  void end_records_with_line_feed() { line_feed_only_ = true; }

  // Whether the bytes the system last took stop inside a line: a write
  // that failed part-way tore it. Someone else ended the line: line_ended().
  bool ends_inside_line() const { return inside_line_; }
  void line_ended() { inside_line_ = false; }

 private:
  bool put(const char* data, std::size_t size);
  bool write_through(const char* data, std::size_t size);
  void note_written(const char* data, std::size_t count);
  bool leave_reading();
  bool end_file_here();
  void note_whole_lines(std::uint64_t start, std::size_t count);
  void drop_torn_record();

  Block& block_;
  ChannelFault& fault_;
  bool buffered_;
  bool cut_mark_ = false;
  bool dirty_ = false;        // the block holds output not yet written
  bool inside_line_ = false;  // the last byte the system took was not LF
  bool line_feed_only_ = false;
  bool replace_whole_ = false;       // replace_when_written() was asked
  bool replacing_ = false;           // the handle is the new file of a replacement
  bool fresh_replacement_ = false;   // and nothing has been written to it yet
  platform::FileIdentity replaced_;  // the file the replacement is to replace
  // Whole records only: a write that fails part-way has the file cut back
  // behind the last record wholly written since OPEN or REWIND.
  bool tracking_records_ = false;  // the offsets below hold since the first record
  std::uint64_t record_end_ = 0;   // file offset behind the last record given
  std::uint64_t whole_end_ = 0;    // file offset behind the last record wholly written
};

}  // namespace recordio
