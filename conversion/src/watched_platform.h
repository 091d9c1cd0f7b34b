// A system that passes every call on to another and watches what a run
// writes: the lines it sends to the console streams (reports, diagnostics,
// warnings), for a summary; and, when asked, it takes the run's output
// file into a temporary file of its own, so that the frames of one input
// can be kept or dropped whole before anything reaches the real output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace conversion {

class WatchedPlatform final : public platform::Platform {
 public:
  // The output name a run is given to write into the temporary file. No
  // file can be opened under it: it is never passed on.
  static constexpr std::string_view kCaptured =
      "\x01"
      "frames of one input\x01";

  // watch_standard_output: whether standard output carries console lines
  // (not the data of a run that writes to "-").
  WatchedPlatform(platform::Platform& system, bool watch_standard_output);
  ~WatchedPlatform() override;

  // The temporary file that took the output of kCaptured, still open and
  // now the caller's (kNoHandle when none was made); made is true once the
  // run has opened it.
  platform::Handle take_captured();
  // Why the temporary file could not be made, when it could not.
  platform::SystemError capture_error() const { return capture_error_; }

  // The lines written to the console streams, in order, without their
  // line ends.
  std::vector<std::string> lines() const;

  bool guard_standard_streams() override { return system_.guard_standard_streams(); }
  void start_io() override { system_.start_io(); }
  platform::Attributes attributes(const char* name) override;
  platform::Opened open(const char* name, platform::Access access) override;
  platform::Transferred read(platform::Handle handle, void* buffer, std::size_t size) override {
    return system_.read(handle, buffer, size);
  }
  platform::Transferred write(platform::Handle handle, const void* data, std::size_t size) override;
  platform::SystemError seek(platform::Handle handle, std::uint64_t offset) override {
    return system_.seek(handle, offset);
  }
  platform::SystemError set_length(platform::Handle handle, std::uint64_t length) override {
    return system_.set_length(handle, length);
  }
  platform::SystemError close(platform::Handle handle) override;
  std::string_view describe(platform::SystemError error) override {
    return system_.describe(error);
  }
  std::optional<std::string_view> environment(std::string_view name) override {
    return system_.environment(name);
  }
  platform::Handle standard_output() override { return system_.standard_output(); }
  platform::Handle standard_input() override { return system_.standard_input(); }
  platform::Handle standard_error() override { return system_.standard_error(); }
  bool is_character_device(platform::Handle handle) override {
    return system_.is_character_device(handle);
  }
  bool can_reposition(platform::Handle handle) override { return system_.can_reposition(handle); }
  std::optional<std::uint64_t> position(platform::Handle handle) override {
    return system_.position(handle);
  }
  platform::Opened open_temporary() override { return system_.open_temporary(); }
  std::string_view temporary_directory() override { return system_.temporary_directory(); }
  platform::FileState file_state(platform::Handle handle) override {
    return system_.file_state(handle);
  }
  bool started_without(platform::Handle standard) override {
    return system_.started_without(standard);
  }
  platform::Replacement open_replacement(const char* name) override;
  platform::SystemError finish_replacement(platform::Handle handle, bool keep) override {
    return system_.finish_replacement(handle, keep);
  }

 private:
  static bool captured(const char* name) {
    return name != nullptr && std::string_view(name) == kCaptured;
  }

  platform::Platform& system_;
  bool watch_standard_output_;
  platform::Handle captured_ = platform::kNoHandle;
  bool captured_open_ = false;  // the run has not closed it yet
  platform::SystemError capture_error_ = 0;
  std::string seen_;  // the bytes written to the console streams
};

}  // namespace conversion
