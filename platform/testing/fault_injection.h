// A Platform that passes every call to another one, except the chosen
// call that it makes fail: the Nth call of one kind, or the Nth of all
// calls that can fail. It counts calls per kind and keeps the set of
// handles it has opened and not yet closed, so a test can check that
// every connection was closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

#include "platform/platform.h"

namespace platform::testing {

// The calls that can fail.
// replace: open_replacement (its finish counts as a close).
enum class Call : std::uint8_t { attributes, open, read, write, seek, set_length, close, replace };
inline constexpr std::size_t kCallKinds = 8;

// How the chosen call fails.
struct Fault {
  static Fault refused(SystemError error) { return {error, false}; }
  // A write that takes half the bytes asked (none of a single byte) and
  // gives no reason. For other kinds a short write is a refusal with EIO.
  static Fault short_write() { return {0, true}; }

  SystemError error = 0;  // the refusal's errno
  bool is_short = false;  // a short write rather than a refusal
};

class FaultInjection final : public Platform {
 public:
  explicit FaultInjection(Platform& real) : real_(real) {}

  // The nth call (from 1) of kind fails; an earlier choice is replaced.
  void fail(Call kind, std::uint64_t nth, Fault fault);
  // The nth call (from 1) of all that can fail fails, whatever its kind.
  void fail_any(std::uint64_t nth, Fault fault);

  // Runs action just before the nth call (from 1) of kind is made: a test
  // changes a file at a chosen moment of a run. An earlier choice is
  // replaced.
  void before(Call kind, std::uint64_t nth, std::function<void()> action);

  // Standard output becomes this handle (a file of the test's), so console
  // records and diagnostics can be read back; kNoHandle: the real one.
  void set_standard_output(Handle handle) { standard_output_ = handle; }

  std::uint64_t calls(Call kind) const { return counts_[index(kind)]; }
  std::uint64_t calls() const { return total_; }
  // Whether the chosen call has been reached and failed.
  bool fault_hit() const { return hit_; }
  // Handles opened through this Platform and not closed since.
  const std::set<Handle>& open_handles() const { return open_handles_; }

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
  // Counts as an open.
  Opened open_temporary() override;
  std::string_view temporary_directory() override { return real_.temporary_directory(); }
  FileState file_state(Handle handle) override;
  bool started_without(Handle standard) override;
  // A fault makes the file be written in place.
  Replacement open_replacement(const char* name) override;
  // Counts as a close; a fault keeps the old file.
  SystemError finish_replacement(Handle handle, bool keep) override;

 private:
  static std::size_t index(Call kind) { return static_cast<std::size_t>(kind); }
  // Counts the call; gives the fault when this is the chosen one.
  const Fault* count(Call kind);

  Platform& real_;
  std::array<std::uint64_t, kCallKinds> counts_{};
  std::uint64_t total_ = 0;
  bool by_kind_ = false;
  Call kind_ = Call::read;
  std::uint64_t nth_ = 0;  // 0: nothing fails
  Fault fault_;
  bool hit_ = false;
  Call action_kind_ = Call::read;
  std::uint64_t action_nth_ = 0;  // 0: no action
  std::function<void()> action_;
  std::set<Handle> open_handles_;
  Handle standard_output_ = kNoHandle;
};

}  // namespace platform::testing
