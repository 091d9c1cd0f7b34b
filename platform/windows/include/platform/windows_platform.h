// The Platform of Windows, on the Win32 API alone.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "platform/platform.h"

namespace platform {

class WindowsPlatform final : public Platform {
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
  // A replacement not yet finished: its hidden name beside the file it is
  // to replace, that file's name and attributes.
  struct Pending {
    std::wstring hidden;
    std::wstring target;
    unsigned long attributes = 0;
    bool existed = false;    // the name led to a file at the start
    FileIdentity replaced;   // that file
    bool in_place = false;   // that file itself, locked for the run
    void* folder = nullptr;  // the folder held for the run (a HANDLE), or none
  };
  std::map<Handle, Pending> pending_;
  bool closed_at_start_[3] = {false, false, false};  // input, output, error
  Handle output_ = kNoHandle;                        // found at the first use
  std::string description_;                          // the text describe() last gave
  std::string temporary_directory_;                  // the text temporary_directory() last gave
  std::deque<std::string> values_;                   // environment values given out; they stay put
};

}  // namespace platform
