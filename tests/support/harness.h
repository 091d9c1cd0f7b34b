// A record-files fixture: a temporary directory, the real system's
// platform behind the fault-injection double, and standard output sent to
// a file of the directory so console records and diagnostics can be read
// back. Or, for the cases that run on both, the in-memory platform behind
// the same double, with the same names: the test double must not drift
// from the real system.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "fault_injection.h"
#include "memory_platform.h"
#include "platform/system_platform.h"
#include "recordio/records.h"
#include "test_support.h"

namespace recordio_test {

enum class Backing { system, memory };

// A test-name part.
inline const char* backing_name(Backing backing) {
  return backing == Backing::system ? "OnTheSystem" : "InMemory";
}
inline void PrintTo(Backing backing, std::ostream* out) { *out << backing_name(backing); }

struct Harness {
  explicit Harness(Backing chosen = Backing::system) : backing(chosen) {
    if (backing == Backing::system) system.set_standard_output(console_fd);
  }
  ~Harness() { real.close(console_fd); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  std::string path(std::string_view name) const { return dir.file(name); }
  void write(std::string_view name, std::string_view bytes) {
    if (backing == Backing::memory) {
      memory.add_file(path(name), std::string(bytes));
    } else {
      f05test::write_file(path(name), bytes);
    }
  }
  std::string contents(std::string_view name) const {
    if (backing == Backing::memory) return memory.contents(path(name)).value_or("");
    return f05test::read_file(path(name));
  }
  // Everything written to standard output so far.
  std::string console() const {
    return backing == Backing::memory ? memory.console() : contents("stdout");
  }

  // OPEN as the converter does it; nullptr when the run ended instead.
  recordio::Connection* open_input(std::string_view name) {
    if (!files.open_unit(5, path(name), recordio::OpenStatus::old).ok()) return nullptr;
    return files.unit_connection(5);
  }
  recordio::Connection* open_output(std::string_view name) {
    if (!files.open_unit(7, path(name), recordio::OpenStatus::unknown).ok()) return nullptr;
    return files.unit_connection(7);
  }

  Backing backing;
  f05test::TempDir dir;
  platform::SystemPlatform real;
  platform::MemoryPlatform memory;
  platform::testing::FaultInjection system{
      backing == Backing::memory ? static_cast<platform::Platform&>(memory) : real};
  // A fresh file of a fresh directory: nothing to truncate.
  platform::Handle console_fd =
      real.open(dir.file("stdout").c_str(), platform::Access::write).handle;
  recordio::RecordFiles files{system};
};

}  // namespace recordio_test
