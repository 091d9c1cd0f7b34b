// The connection table: a list of connections, newest first, and their
// release.
#include "recordio/connection_table.h"

#include "channel.h"

namespace recordio {

// Links connections through their own next fields, so add allocates no memory and the table owns
// what it is given: remove and the destructor both free through release. Pointers returned by the
// lookups are good only until then.
ConnectionTable::~ConnectionTable() {
  while (newest_ != nullptr) {
    // Read first, since release deletes the connection that holds next.
    Connection* older = newest_->next;
    release(newest_);
    newest_ = older;
  }
}

Connection* ConnectionTable::of_unit(std::int32_t unit) const {
  for (Connection* c = newest_; c != nullptr; c = c->next) {
    if (c->unit == unit) return c;
  }
  return nullptr;
}

const Connection* ConnectionTable::to_file(const platform::FileIdentity& file,
                                           const Connection* besides) const {
  for (const Connection* c = newest_; c != nullptr; c = c->next) {
    if (c != besides && c->open && c->identified && c->identity == file) return c;
  }
  return nullptr;
}

void ConnectionTable::add(Connection& connection) {
  connection.next = newest_;
  newest_ = &connection;
}

void ConnectionTable::remove(Connection& connection) {
  // link is the address of the pointer leading to the connection, newest_ or some next field, so
  // the first one needs no case of its own.
  for (Connection** link = &newest_; *link != nullptr; link = &(*link)->next) {
    if (*link == &connection) {
      *link = connection.next;
      break;
    }
  }
  release(&connection);
}

void ConnectionTable::release(Connection* connection) {
  delete connection->channel;
  delete[] connection->name;
  delete[] connection->record_buffer;
  delete connection;
}

}  // namespace recordio
