// ConnectionTable, the connections of a run, newest first: found by unit
// or by the file they are open on, added and removed, and released with
// their channel, name and record buffer. RecordFiles and its Console share
// one: the console's connection lies in it beside the units'.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "recordio/connection.h"

namespace recordio {

class ConnectionTable {
 public:
  ConnectionTable() = default;
  // Releases every connection still in the table.
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // The connection of a unit (kConsoleUnit: the console's), or nullptr.
  Connection* of_unit(std::int32_t unit) const;

  // The open connection to this file, if any, besides the one given.
  const Connection* to_file(const platform::FileIdentity& file,
                            const Connection* besides = nullptr) const;

  // The newest connection, nullptr for none; each one's next is the next
  // older.
  Connection* newest() const { return newest_; }

  // A connection made with new, taken into the table as the newest.
  void add(Connection& connection);

  // Takes the connection out of the table and releases it.
  void remove(Connection& connection);

  // Releases a connection made with new that is in no table.
  static void release(Connection* connection);

 private:
  Connection* newest_ = nullptr;
};

}  // namespace recordio
