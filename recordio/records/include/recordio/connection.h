// One unit's connection to a file or to the console, as the run's
// ConnectionTable holds it. RecordFiles makes and changes connections and
// its Console closes them; everyone else only reads these fields (tests
// included).
#pragma once

#include <climits>
#include <cstdint>

#include "platform/platform.h"

namespace recordio {

// A record holds at most kRecordLength bytes; files are read and written
// kBlockSize bytes at a time, the console through a buffer of
// kConsoleBufferSize bytes.
inline constexpr std::uint32_t kRecordLength = 1024;
inline constexpr std::uint32_t kBlockSize = 16384;
inline constexpr std::uint32_t kConsoleBufferSize = 128;

// The key of the console output connection: outside the units OPEN takes.
inline constexpr std::int32_t kConsoleUnit = -1;
inline constexpr std::int32_t kMaxUnit = 999;

// Record counts are 32-bit; a transfer that would pass this is refused as
// a channel failure instead of overflowing.
inline constexpr std::int32_t kMaxRecordCount = INT32_MAX;

enum class Action : std::uint8_t { read, write, read_write };

class FileChannel;  // the open file behind a connection (private to recordio)

struct Connection {
  std::int32_t unit = 0;           // 0..999, or kConsoleUnit
  const char* name = nullptr;      // as opened, after redirection; NUL-terminated
  FileChannel* channel = nullptr;  // none while not open
  Action action = Action::read_write;
  char* record_buffer = nullptr;  // kRecordLength + 1 bytes, made at the first transfer
  // The stored bytes of the current record: in record_buffer, or where the
  // line lies in the channel's block buffer (a record is not copied when
  // it need not be). Valid until the next statement on this connection.
  const char* record_data = nullptr;
  std::uint32_t current_column = 1;  // where the next field starts, from 1
  std::uint32_t record_length = 0;   // characters of the current record, padding included
  std::uint32_t stored_length = 0;   // bytes at record_data; the rest of the record reads as blanks
  std::int32_t record_count = 0;     // records taken or given since OPEN or REWIND
  std::int32_t end_of_file_position = 0;  // meaningful only when end_of_file_known
  bool end_of_file_known = false;
  bool end_of_file = false;  // the end-of-file condition was met; cleared by REWIND
  bool open = false;
  bool device = false;  // a character device: unbuffered, never cut
  // identity is that of the file (an existing one, a pipe; no character device)
  bool identified = false;
  platform::FileIdentity identity;
  // The file written has been compared with the others of the run (the
  // console and standard output need not be).
  bool written_file_checked = false;

  Connection* next = nullptr;  // the next older connection in the table
};

}  // namespace recordio
