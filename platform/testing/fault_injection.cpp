// FaultInjection: each call counted by kind and passed on, except the
// chosen one, which fails as asked; the handles it opened, kept.
#include "fault_injection.h"

#include <cerrno>
#include <utility>

namespace platform::testing {

// Sits between a caller and a real platform and turns one chosen call into a failure. Each call
// that can fail goes through count(), which advances the counters, may run a test's action, and
// returns a fault only for the chosen call; the others are forwarded to real_. Opens and closes
// also update open_handles_, so what remains there is still open. Choosing a fault resets hit_ but
// not the counters, so nth counts from construction.
void FaultInjection::fail(Call kind, std::uint64_t nth, Fault fault) {
  by_kind_ = true;
  kind_ = kind;
  nth_ = nth;
  fault_ = fault;
  hit_ = false;
}

// kind_ keeps its old value, which count() ignores while by_kind_ is false. With nth 3, the
// sequence open, read, close fails the close.
void FaultInjection::fail_any(std::uint64_t nth, Fault fault) {
  by_kind_ = false;
  nth_ = nth;
  fault_ = fault;
  hit_ = false;
}

void FaultInjection::before(Call kind, std::uint64_t nth, std::function<void()> action) {
  action_kind_ = kind;
  action_nth_ = nth;
  action_ = std::move(action);
}

const Fault* FaultInjection::count(Call kind) {
  std::uint64_t seen = ++counts_[index(kind)];
  ++total_;
  // The action runs before the fault is decided, so a fault it sets can still apply to this very
  // call. Zero in action_nth_ keeps an empty action_ from being called.
  if (action_nth_ != 0 && kind == action_kind_ && seen == action_nth_) action_();
  // Equality, not a threshold, makes the fault strike once. After fail(Call::read, 2), the
  // sequence open, read, read fails at the third call, when seen is 2.
  bool chosen = nth_ != 0 && (by_kind_ ? kind == kind_ && seen == nth_ : total_ == nth_);
  if (!chosen) return nullptr;
  hit_ = true;
  return &fault_;
}

namespace {
// A short fault carries error 0, which callers would read as success, so EIO stands in for it.
SystemError refusal(const Fault& fault) { return fault.is_short ? EIO : fault.error; }
}  // namespace

bool FaultInjection::guard_standard_streams() { return real_.guard_standard_streams(); }

void FaultInjection::start_io() { real_.start_io(); }

Attributes FaultInjection::attributes(const char* name) {
  if (count(Call::attributes) != nullptr) return {};  // as if the name did not exist
  return real_.attributes(name);
}

Opened FaultInjection::open(const char* name, Access access) {
  if (const Fault* fault = count(Call::open)) return {kNoHandle, refusal(*fault)};
  Opened opened = real_.open(name, access);
  // Only successful opens are recorded; a refused one returned earlier without reaching real_.
  if (opened.error == 0) open_handles_.insert(opened.handle);
  return opened;
}

Transferred FaultInjection::read(Handle handle, void* buffer, std::size_t size) {
  if (const Fault* fault = count(Call::read)) return {0, refusal(*fault)};
  return real_.read(handle, buffer, size);
}

Transferred FaultInjection::write(Handle handle, const void* data, std::size_t size) {
  const Fault* fault = count(Call::write);
  if (fault == nullptr) return real_.write(handle, data, size);
  if (!fault->is_short) return {0, fault->error};
  // Integer division rounds down: 5 bytes become 2, and 1 becomes 0.
  Transferred put = real_.write(handle, data, size / 2);
  put.error = 0;  // the system took fewer bytes and gave no reason
  return put;
}

SystemError FaultInjection::seek(Handle handle, std::uint64_t offset) {
  if (const Fault* fault = count(Call::seek)) return refusal(*fault);
  return real_.seek(handle, offset);
}

SystemError FaultInjection::set_length(Handle handle, std::uint64_t length) {
  if (const Fault* fault = count(Call::set_length)) return refusal(*fault);
  return real_.set_length(handle, length);
}

SystemError FaultInjection::close(Handle handle) {
  // A refused close still releases the handle, as POSIX close does.
  const Fault* fault = count(Call::close);
  SystemError error = real_.close(handle);
  open_handles_.erase(handle);
  return fault != nullptr ? refusal(*fault) : error;
}

std::string_view FaultInjection::describe(SystemError error) { return real_.describe(error); }

std::optional<std::string_view> FaultInjection::environment(std::string_view name) {
  return real_.environment(name);
}

Handle FaultInjection::standard_output() {
  // The substitute handle is not added to open_handles_, since it was not opened here.
  return standard_output_ != kNoHandle ? standard_output_ : real_.standard_output();
}

Handle FaultInjection::standard_input() { return real_.standard_input(); }

Handle FaultInjection::standard_error() { return real_.standard_error(); }

bool FaultInjection::is_character_device(Handle handle) {
  return real_.is_character_device(handle);
}

bool FaultInjection::can_reposition(Handle handle) { return real_.can_reposition(handle); }

Opened FaultInjection::open_temporary() {
  if (const Fault* fault = count(Call::open)) return {kNoHandle, refusal(*fault)};
  Opened opened = real_.open_temporary();
  if (opened.error == 0) open_handles_.insert(opened.handle);
  return opened;
}

FileState FaultInjection::file_state(Handle handle) { return real_.file_state(handle); }

bool FaultInjection::started_without(Handle standard) { return real_.started_without(standard); }

Replacement FaultInjection::open_replacement(const char* name) {
  if (const Fault* fault = count(Call::replace)) return {kNoHandle, refusal(*fault), {}};
  Replacement made = real_.open_replacement(name);
  if (made.handle != kNoHandle) open_handles_.insert(made.handle);
  return made;
}

SystemError FaultInjection::finish_replacement(Handle handle, bool keep) {
  // A refused rename: the new file is removed, the old one stays.
  const Fault* fault = count(Call::close);
  // A fault turns keep into false, so real_ still finishes and releases the handle, while the
  // caller gets the refusal.
  SystemError error = real_.finish_replacement(handle, keep && fault == nullptr);
  open_handles_.erase(handle);
  return fault != nullptr ? refusal(*fault) : error;
}

}  // namespace platform::testing
