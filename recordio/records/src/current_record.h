// The current record of a connection, as each statement leaves it.
#pragma once

#include <cstdint>
#include <new>

#include "recordio/connection.h"

namespace recordio {

// A record taken or given: stored bytes at data, read from column 1,
// blanks past them up to kRecordLength.
inline void make_current(Connection& connection, const char* data, std::uint32_t stored) {
  connection.record_data = data;
  connection.stored_length = stored;
  connection.record_length = kRecordLength;
  connection.current_column = 1;
  connection.record_unterminated = false;
}

// count records since OPEN or REWIND passed over without reading them:
// the current record reads as blanks.
inline void pass_over(Connection& connection, std::int32_t count) {
  connection.record_count = count;
  make_current(connection, nullptr, 0);
}

// The connection's record buffer, made at its first transfer. false: no memory.
inline bool make_record_buffer(Connection& connection) {
  if (connection.record_buffer == nullptr) {
    connection.record_buffer = new (std::nothrow) char[kRecordLength + 1];
  }
  return connection.record_buffer != nullptr;
}

}  // namespace recordio
