/*
 * Diverts one reserved output name to a temporary file and copies console writes into a buffer,
 * while other calls go straight to the wrapped system. A run opens, writes and closes that name as
 * usual, but the handle stays open until take_captured hands it over or the destructor closes it.
 */
#include "watched_platform.h"

namespace conversion {

WatchedPlatform::WatchedPlatform(platform::Platform& system, bool watch_standard_output)
    : system_(system), watch_standard_output_(watch_standard_output) {}

WatchedPlatform::~WatchedPlatform() {
  if (captured_ != platform::kNoHandle) static_cast<void>(system_.close(captured_));
}

platform::Handle WatchedPlatform::take_captured() {
  const platform::Handle handle = captured_;
  captured_ = platform::kNoHandle;
  return handle;
}

// The temporary file is new and empty, as a file created by the run would be.
platform::Attributes WatchedPlatform::attributes(const char* name) {
  if (captured(name)) return {};
  return system_.attributes(name);
}

platform::Opened WatchedPlatform::open(const char* name, platform::Access access) {
  if (!captured(name)) return system_.open(name, access);
  // One temporary file at a time: a second open before take_captured gets no handle, so the first
  // handle is not overwritten and lost.
  if (captured_ != platform::kNoHandle) return {platform::kNoHandle, capture_error_ = 0};
  const platform::Opened made = system_.open_temporary();
  capture_error_ = made.error;
  if (made.error == 0) {
    captured_ = made.handle;
    captured_open_ = true;
  }
  return made;
}

// Written in place: the temporary file replaces nothing.
platform::Replacement WatchedPlatform::open_replacement(const char* name) {
  if (captured(name)) return {};
  return system_.open_replacement(name);
}

// The run's close of the temporary file leaves it open for the caller.
platform::SystemError WatchedPlatform::close(platform::Handle handle) {
  // captured_ stays set for take_captured; only the flag is spent, so a second close of this
  // handle reaches the system.
  if (captured_open_ && handle == captured_) {
    captured_open_ = false;
    return 0;
  }
  return system_.close(handle);
}

platform::Transferred WatchedPlatform::write(platform::Handle handle, const void* data,
                                             std::size_t size) {
  const platform::Transferred put = system_.write(handle, data, size);
  const bool console = handle == system_.standard_error() ||
                       (watch_standard_output_ && handle == system_.standard_output());
  // A write cut short adds only the bytes the system took.
  if (console && put.count > 0) seen_.append(static_cast<const char*>(data), put.count);
  return put;
}

std::vector<std::string> WatchedPlatform::lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < seen_.size()) {
    std::size_t end = seen_.find('\n', start);
    // Text after the last LF still makes a line: "a\r\nb" gives "a" and "b", then start is 5, past
    // the size of 4, and the loop ends.
    if (end == std::string::npos) end = seen_.size();
    std::string_view line(seen_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace conversion
