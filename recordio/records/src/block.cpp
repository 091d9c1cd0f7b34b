// The block's buffer: made, enlarged for reading, and freed.
#include "block.h"

#include <cassert>
#include <new>

namespace recordio {
namespace {

// The buffer starts on a page: the system copies into memory several
// times slower when its destination starts a few bytes past one, and a
// heap block's offset would move with whatever was allocated before it
// (the input's name, say).
constexpr std::align_val_t kPage{4096};

char* new_buffer(std::uint32_t capacity) { return new (kPage, std::nothrow) char[capacity]; }
void delete_buffer(char* buffer) {
  if (buffer != nullptr) ::operator delete[](buffer, kPage);
}

}  // namespace

Block::~Block() { delete_buffer(buffer_); }

bool Block::make_buffer(std::uint32_t capacity) {
  assert(buffer_ == nullptr);
  buffer_ = new_buffer(capacity);
  if (buffer_ == nullptr) return false;
  capacity_ = capacity;
  return true;
}

bool Block::enlarge(std::uint32_t size) {
  char* larger = new_buffer(size);
  if (larger == nullptr) return false;
  delete_buffer(buffer_);
  buffer_ = larger;
  return true;
}

}  // namespace recordio
