// A Platform that keeps what a run writes to standard output and standard
// error in memory and passes every other call to another Platform: the
// console of a run inside a caller's process (frames.cpp), which must
// neither write on the caller's streams nor change how its process
// handles signals.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace conversion {

class ConsoleInMemory final : public platform::Platform {
 public:
  explicit ConsoleInMemory(platform::Platform& real) : real_(real) {}

  // The bytes written to standard output (reports and diagnostics) and to
  // standard error (warnings), as written.
  std::string_view output() const { return output_; }
  std::string_view errors() const { return errors_; }

  // The caller's process is set up already; nothing to guard or change.
  bool guard_standard_streams() override { return true; }
  void start_io() override {}

  // Standard output and standard error are handles of this object alone:
  // never a device, never repositioned, never closed; nothing is known of
  // them as files.
  platform::Handle standard_output() override { return kOutput; }
  platform::Handle standard_error() override { return kErrors; }
  platform::Transferred write(platform::Handle handle, const void* data, std::size_t size) override;
  bool is_character_device(platform::Handle handle) override;
  bool can_reposition(platform::Handle handle) override;
  platform::FileState file_state(platform::Handle handle) override;
  bool started_without(platform::Handle standard) override;
  platform::Transferred read(platform::Handle handle, void* buffer, std::size_t size) override;
  platform::SystemError seek(platform::Handle handle, std::uint64_t offset) override;
  platform::SystemError set_length(platform::Handle handle, std::uint64_t length) override;
  platform::SystemError close(platform::Handle handle) override;

  platform::Attributes attributes(const char* name) override { return real_.attributes(name); }
  platform::Opened open(const char* name, platform::Access access) override {
    return real_.open(name, access);
  }
  std::string_view describe(platform::SystemError error) override { return real_.describe(error); }
  std::optional<std::string_view> environment(std::string_view name) override {
    return real_.environment(name);
  }
  platform::Handle standard_input() override { return real_.standard_input(); }
  platform::Opened open_temporary() override { return real_.open_temporary(); }
  std::string_view temporary_directory() override { return real_.temporary_directory(); }
  platform::Replacement open_replacement(const char* name) override {
    return real_.open_replacement(name);
  }
  platform::SystemError finish_replacement(platform::Handle handle, bool keep) override {
    return real_.finish_replacement(handle, keep);
  }

 private:
  // Below every handle a system gives (and kNoHandle, -1).
  static constexpr platform::Handle kOutput = -1001;
  static constexpr platform::Handle kErrors = -1002;
  static constexpr platform::SystemError kNotAFile = EBADF;
  static bool ours(platform::Handle handle) { return handle == kOutput || handle == kErrors; }

  platform::Platform& real_;
  std::string output_;
  std::string errors_;
};

}  // namespace conversion
