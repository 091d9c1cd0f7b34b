/*
 * Each call that takes a handle is routed by it: the two handles made up for standard output and
 * standard error are answered here, and any other goes unchanged to the wrapped Platform. Writes
 * to the two are appended to separate strings, so the order between output and errors is not kept.
 */
#include "console_in_memory.h"

namespace conversion {

platform::Transferred ConsoleInMemory::write(platform::Handle handle, const void* data,
                                             std::size_t size) {
  if (!ours(handle)) return real_.write(handle, data, size);
  (handle == kOutput ? output_ : errors_).append(static_cast<const char*>(data), size);
  // Reports every byte as written with no error, so a caller has no remainder to write.
  return {size, 0};
}

bool ConsoleInMemory::is_character_device(platform::Handle handle) {
  return !ours(handle) && real_.is_character_device(handle);
}

bool ConsoleInMemory::can_reposition(platform::Handle handle) {
  return !ours(handle) && real_.can_reposition(handle);
}

platform::FileState ConsoleInMemory::file_state(platform::Handle handle) {
  // For the console's own handles this is a default FileState, without asking the system.
  return ours(handle) ? platform::FileState{} : real_.file_state(handle);
}

bool ConsoleInMemory::started_without(platform::Handle standard) {
  return !ours(standard) && real_.started_without(standard);
}

// Nothing reads, moves or closes the console; a call that did would be
// refused as the system refuses a handle it does not know.
platform::Transferred ConsoleInMemory::read(platform::Handle handle, void* buffer,
                                            std::size_t size) {
  if (ours(handle)) return {0, kNotAFile};
  return real_.read(handle, buffer, size);
}

platform::SystemError ConsoleInMemory::seek(platform::Handle handle, std::uint64_t offset) {
  return ours(handle) ? kNotAFile : real_.seek(handle, offset);
}

platform::SystemError ConsoleInMemory::set_length(platform::Handle handle, std::uint64_t length) {
  return ours(handle) ? kNotAFile : real_.set_length(handle, length);
}

platform::SystemError ConsoleInMemory::close(platform::Handle handle) {
  // Closing one of the console's own handles succeeds and does nothing; the text collected stays
  // readable.
  return ours(handle) ? 0 : real_.close(handle);
}

}  // namespace conversion
