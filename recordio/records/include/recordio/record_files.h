// RecordFiles, the record files of a run: OPEN, REWIND, records read and
// written, conditions, with the types its statements take. Its
// connections lie in its ConnectionTable (connection_table.h); the
// console, diagnostics and the end of the run are its Console's
// (console.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "recordio/connection.h"
#include "recordio/connection_table.h"
#include "recordio/console.h"
#include "recordio/record_view.h"
#include "recordio/rereading.h"
#include "recordio/status.h"

namespace recordio {

class MessageText;  // the words of a diagnostic (private to recordio)

// What OPEN asks of the file: that it exists (old), or nothing, a
// missing file being made (unknown).
enum class OpenStatus : std::uint8_t { old, unknown };

// How OPEN finds the file a name stands for.
enum class Naming : std::uint8_t {
  environment,  // a variable named like the file may stand in for the name
  as_given,     // the name is the file's, whatever the environment holds
};

enum class StandardStream : std::uint8_t { input, output };

// The terminator written after each record of a connection.
enum class RecordEnd : std::uint8_t { cr_lf, lf };

// A statement in progress: the connection it names and whether it handles
// the end-of-file and error conditions itself.
struct Statement {
  Connection& connection;
  bool handles_conditions = false;
};

class RecordFiles {
 public:
  // The start of record I/O: standard streams binary, no connections.
  explicit RecordFiles(platform::Platform& system);
  // Ends the run if it has not ended yet.
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  // OPEN of a sequential formatted file. unit 0..999 (IO-28 naming UNIT
  // otherwise); the name as written, blanks around it not counting; an
  // environment variable named like the file replaces the name.
  // OpenStatus::old and a missing file: IO-21, nothing created. The action
  // follows the permissions; nothing is truncated here (the first record
  // written cuts the file). A unit already connected is closed first.
  // With Naming::as_given the environment is not consulted. A file that
  // cannot be repositioned (a pipe, a FIFO) is, like a character device,
  // never cut and written a record at a time. Failures are never handled.
  Status open_unit(std::int32_t unit, std::string_view name, OpenStatus status,
                   Naming naming = Naming::environment);

  // Connects a unit to standard input (reading only) or standard output
  // (writing only, a record at a time, never cut), under the name
  // "standard input" or "standard output". A unit already connected is
  // closed first. Standard output is refused (IO-09) when the process was
  // started with it closed, or when it is the file of another connection.
  // Failures are never handled.
  Status open_standard_unit(std::int32_t unit, StandardStream stream);

  // Before the unit's first transfer: a file that cannot be repositioned
  // (standard input, a pipe, a FIFO, a terminal) is read once from now on,
  // and so is one whose first bytes show a compressed format (gzip, xz,
  // bzip2, zstd), decoded as it is read. Of such a stream only what
  // rereading says a later pass reads again is kept, in memory up to a
  // bound and in a temporary file (Platform::open_temporary) beyond it:
  // REWIND and the marks see the same bytes again. Nothing for an
  // unconnected unit. A stream that fails (a read, a damaged compressed
  // stream, the temporary file) is IO-09 whatever the statement handles:
  // "reading <name>: <why>", or "copying <name> to a temporary file in
  // <directory>: <why>".
  Status read_once_if_stream(std::int32_t unit, Rereading rereading = {});

  // A stream read to its end now and the rest thrown away (a compressed
  // stream's damage may lie there); nothing for any other file. Failures
  // are never handled.
  Status read_to_end(std::int32_t unit);

  // The terminator of the records the unit writes from now on (CR LF
  // unless changed). An unconnected unit: nothing.
  void set_record_end(std::int32_t unit, RecordEnd end);

  // REWIND: nothing at record count 0; otherwise output written out, back
  // to the first byte (the buffer reused when it still holds it), cut mark
  // set, the end-of-file position kept. An unconnected unit: nothing.
  // Failures are never handled.
  Status rewind_unit(std::int32_t unit);

  // The connection of a unit, or nullptr when the unit is not connected.
  Connection* unit_connection(std::int32_t unit);

  // Takes the next record of the statement's connection, current column 1,
  // or signals end of file (met again after the same count once known),
  // IO-16 after it, IO-30 on a write-only connection, IO-09 for a channel
  // failure or a record count that would pass kMaxRecordCount.
  Status read_record(Statement statement);

  // The record last taken by read_record on this connection (blanks after
  // a condition or a write). Valid until the next statement on it.
  RecordView record(const Connection& connection) const;

  // Whether the record last taken by read_record on this connection is
  // the last of the data and lacks its line end (the end of the file or a
  // SUB came first): a file cut short may have cut it. false after a
  // condition.
  bool record_unterminated(const Connection& connection) const;

  // A READ statement without field decoding: read_record and nothing else.
  Status read_line(Connection& connection, bool handles_conditions);

  // READ statements without field decoding that handle their conditions,
  // one after another from where the connection stands, until a record
  // shows the signature: the records, counts, conditions and diagnostics
  // of read_line(connection, true) called in a loop, the record tested
  // after each. Gives the status of the last READ (ok: the matching record
  // is the current one) and adds the records it took, the matching one
  // included, to taken. The usual records are not taken one by one: a
  // block's line ends are marked in one pass, and the record starts are
  // tested there (or only those that could match).
  Status find_record(Connection& connection, const RecordSignature& signature, std::int64_t& taken);

  // count READ statements that handle no condition, their records thrown
  // away. Right after a REWIND, when they are the records before the last
  // one taken before it and the file is sure to give them again as it did
  // (its first bytes still in the buffer, or the same file with the same
  // size and modification time), the connection goes straight to that
  // record instead; the current record then reads as blanks. Failures are
  // never handled.
  Status skip_records(Connection& connection, std::int32_t count);

  // Where the record last taken on a connection starts, to take it again
  // later with return_to_record; not known after a skip that did not read.
  struct RecordMark {
    std::uint64_t offset = 0;       // of its first byte in the file
    std::int32_t record_count = 0;  // the connection's count with it taken
    bool known = false;
  };
  RecordMark mark_record(const Connection& connection) const;

  // Repositions a connection that reads a file (not a device) so that the
  // next read_record takes the marked record again, with the record count
  // it had then; an end of file met since is forgotten. The bytes are read
  // again as the file holds them now. Failures are never handled.
  Status return_to_record(Connection& connection, RecordMark mark);

  // WRITE of one record (0..kRecordLength bytes, no terminator), then
  // CR LF. The first record after OPEN or REWIND of a file that is not a
  // device is written at once and the file cut behind it. A regular file
  // written from its start is written as a new file that replaces the old
  // one whole when the run ends well; until then the old one is untouched.
  // Before its first record the file written (the one replaced, or the one
  // opened for writing) is compared with the files of the other
  // connections: the same file is IO-09, nothing written. IO-30 on a
  // read-only connection; IO-09 for a channel failure ("disk full" for a
  // short write, the system's reason for a refusal). Failures are never
  // handled.
  Status write_record(Connection& connection, std::string_view record);

  // Raises a condition in the statement in progress. A handled end of file
  // or error comes back as the statement's result; anything else writes
  // the diagnostic line and ends the run, and comes back as run_ended().
  Status signal_condition(Statement statement, ConditionKind kind, Group group, int number,
                          std::string_view text = {});

  // The normal end of the run: closes every connection, newest first (a
  // failure gives an IO-09 diagnostic and the rest are still closed), and
  // gives the exit status; after the run has ended, only the exit status.
  // A file being replaced takes the old one's place only when the console
  // says so (output_kept()); otherwise the old one stays as it was.
  // Further statements only give run_ended().
  int end_run();

  bool ended() const { return console_.ended(); }

  // The console of the run: its connection, diagnostic lines, the exit
  // status, the end of the run.
  Console& console() { return console_; }

 private:
  Status make_connection(Connection& connection, std::int32_t unit, std::string_view name,
                         bool must_exist, Naming naming);
  Status make_standard_connection(Connection& connection, std::int32_t unit, StandardStream stream);
  bool replace_connection(std::int32_t unit);
  Status channel_failed(Connection& connection, bool handles_conditions);
  Status refuse_same_file(Connection& connection, const Connection& other);
  Status check_written_file(Connection& connection);
  Status end_with_diagnostic(Group group, int number, std::string_view text);
  Status read_record_in_full(Statement statement);
  Status find_record_from_here(Connection& connection, const RecordSignature& signature,
                               std::int64_t& taken);
  MessageText copy_failed(const Connection& connection, std::string_view why);

  platform::Platform& system_;
  ConnectionTable table_;  // before the console, which holds it
  Console console_;
};

}  // namespace recordio
