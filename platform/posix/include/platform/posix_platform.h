// The Platform of POSIX systems.
#pragma once

#include <climits>
#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

class PosixPlatform final : public Platform {
 public:
  bool guard_standard_streams() override;
  void start_io() override;
  Attributes attributes(const char* name) override;
  Opened open(const char* name, Access access) override;
  Transferred read(Handle handle, void* buffer, std::size_t size) override;
  Transferred write(Handle handle, const void* data, std::size_t size) override;
  SystemError seek(Handle handle, std::uint64_t offset) override;
  SystemError set_length(Handle handle, std::uint64_t length) override;
  SystemError close(Handle handle) override;
  std::string_view describe(SystemError error) override;
  std::optional<std::string_view> environment(std::string_view name) override;
  Handle standard_output() override;
  Handle standard_input() override;
  Handle standard_error() override;
  bool is_character_device(Handle handle) override;
  bool can_reposition(Handle handle) override;
  std::optional<std::uint64_t> position(Handle handle) override;
  Opened open_temporary() override;
  std::string_view temporary_directory() override;
  FileState file_state(Handle handle) override;
  bool started_without(Handle standard) override;
  Replacement open_replacement(const char* name) override;
  SystemError finish_replacement(Handle handle, bool keep) override;

 private:
  // A replacement (or a write in place) not yet finished: the directory
  // found at the start, the name there, what the file there was, and the
  // hidden name the new file has meanwhile (empty while it has none).
  struct Pending {
    Handle handle = kNoHandle;  // none: the slot is free
    int directory = -1;
    bool in_place = false;
    bool existed = false;
    bool unnamed = false;       // made without a name (O_TMPFILE)
    char base[NAME_MAX + 1];    // set when the slot is taken
    char hidden[NAME_MAX + 1];  // likewise
    std::uint64_t device = 0;   // the old file, when existed
    std::uint64_t number = 0;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    int slot = -1;                   // where the signal handler finds the hidden name
    std::uint64_t written = 0;       // bytes written to the new file so far
    std::uint64_t written_back = 0;  // of those, whose write-back was started
  };
  // Starts the write-back of what a new file has gained since the last
  // start, a step at a time, so that little is left for the end.
  void note_written(Handle handle, std::size_t size);

  bool closed_at_start_[3] = {false, false, false};
  std::array<Pending, 4> pending_;  // more at once are written in place
};

}  // namespace platform
