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
#include <string_view>

#include "block.h"
#include "channel_fault.h"
#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

class RecordWriter {
 public:
  // Where the writer is in the rules of the first record. One state at a
  // time; the arrows are the calls that move it:
  //
  //   OPEN, REWIND (set_cut_mark) --- a device ------------> passing
  //        |  a file
  //        v
  //   first_due <-- replace_when_written --> replace_due
  //        |  (in place, or no new file)         |  start_replacement:
  //        |                                     v  the new file taken
  //        |                              fresh_first_due
  //        |  write_record: the file cut         |  write_record: nothing
  //        v  behind the last record             v  to cut in a new file
  //   first_written <----------------------------'
  //        |  cut(): the first record written out
  //        v
  //   writing ---- REWIND (rewound, set_cut_mark) ---> first_due / passing
  //
  // passing: no first-record rule and no whole-record repair (a device, a
  // pipe, standard output). first_due, replace_due, fresh_first_due: the
  // next record is the first since OPEN or REWIND. first_written and
  // writing: the offsets of whole-record repair hold.
  enum class State : std::uint8_t {
    passing,
    first_due,
    replace_due,
    fresh_first_due,
    first_written,
    writing,
  };

  // buffered: output collects in the block; otherwise each record goes
  // straight to the system.
  RecordWriter(Block& block, ChannelFault& fault, bool buffered)
      : block_(block), fault_(fault), buffered_(buffered) {}
  // Never finished: a new file made to replace the old one goes.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // The record's bytes, then CR LF. The first record after OPEN or REWIND
  // with the cut mark set ends the file behind it and is written out at
  // once. false: fault set.
  bool write_record(const char* data, std::uint32_t size);

  // Writes out the buffered output. Bytes that cannot be written are
  // dropped, so a failure is reported once. false: fault set.
  bool flush();
  bool dirty() const { return dirty_; }

  // OPEN or REWIND: set, the next record written is the first, and the
  // file is ended at its start when it is written, and written out at
  // once; not set, records pass as they come.
  void set_cut_mark(bool set);
  // Back to the file's first byte: the next record starts the file again.
  void rewound();

  // Right after OPEN (first_due): the file is written as a new one that
  // takes the place of the old whole when finished
  // (Platform::open_replacement), when the first record written goes to
  // its start and the system can make one; otherwise in place.
  void replace_when_written();
  // Right after replace_when_written, at OPEN: the output found now, once,
  // and its new file made (or the old one locked to be written in place).
  // Not 0: no new file could be made for that reason, nothing is left,
  // and nothing may be written.
  platform::SystemError prepare_replacement(const char* name);
  // Before the first write: the new file (prepared at OPEN, or made now)
  // taken, and the block's handle, which read the old one, given up.
  // false: the new file could not be made (fault set, opening), or that
  // handle's close was refused (fault set, closing); true otherwise, the
  // file then replaced or written in place. Asked once.
  bool start_replacement(const char* name);
  // The block's handle is the file of a replacement (new, or the old one
  // locked for writing in place).
  bool replacing() const { return held_ == Held::taken; }
  // And it is a new file, to take the old one's place.
  bool replaces_whole() const { return held_ == Held::taken && !replacement_.in_place; }
  // The new file takes the old one's place when keep holds and no write
  // to it failed; the handle is closed either way. A replacement prepared
  // and never taken goes.
  platform::SystemError finish_replacement(bool keep);
  // A replacement prepared and never taken goes (nothing was written).
  void drop_prepared();

  // The file that records written end up in: the one replaced, or the
  // one open; none for a character device, a file made by the run, or
  // when the system cannot say.
  std::optional<platform::FileIdentity> written_file() const;

  // Records end in LF alone instead of CR LF.
  void end_records_with_line_feed() { line_feed_only_ = true; }

  // When the bytes the system last took stop inside a line (a write that
  // failed part-way tore it), CR LF goes straight to the system after
  // them, whatever it takes: other words are to follow on a line of
  // their own.
  void end_torn_line();

 private:
  // What the writer holds of a replacement.
  enum class Held : std::uint8_t {
    none,      // nothing: the file is written where the block's handle is
    prepared,  // made at OPEN, its handle apart from the block's
    taken,     // the block's handle is the replacement's
  };

  bool cut_marked() const {
    return state_ == State::first_due || state_ == State::replace_due ||
           state_ == State::fresh_first_due || state_ == State::first_written;
  }
  bool add_record(const char* data, std::uint32_t size);
  // Writes out the first record. In first_written only.
  bool cut();
  bool tracking_records() const {
    return state_ == State::first_written || state_ == State::writing;
  }
  bool put(const char* data, std::size_t size);
  bool write_through(const char* data, std::size_t size);
  void take_back_torn_line(std::size_t count);
  void note_written(const char* data, std::size_t count);
  bool leave_reading();
  bool end_file_here();
  void note_whole_lines(std::uint64_t start, std::string_view put);
  void drop_torn_record();

  Block& block_;
  ChannelFault& fault_;
  bool buffered_;
  State state_ = State::passing;
  bool dirty_ = false;        // the block holds output not yet written
  bool inside_line_ = false;  // the last byte the system took was not LF
  bool line_feed_only_ = false;
  Held held_ = Held::none;
  platform::Replacement replacement_;  // while held_ is not none
  // Whole records only: a write that fails part-way has the file cut back
  // behind the last record wholly written since OPEN or REWIND. Hold in
  // first_written and writing.
  std::uint64_t record_end_ = 0;  // file offset behind the last record given
  std::uint64_t whole_end_ = 0;   // file offset behind the last record wholly written
};

}  // namespace recordio
