// Runs the built converter as a child process in a directory of its own,
// the way a user does, and gives back what it printed and how it ended.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hardening {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. World-accessible, so a child that
// drops to an unprivileged user can still work in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write_file(const std::string& name, const std::string& bytes, unsigned mode = 0644) const;
  // nullopt when the file does not exist.
  std::optional<std::string> read_file(const std::string& name) const;
  // Names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

struct ConverterRun {
  std::vector<std::pair<std::string, std::string>> environment;  // the whole environment
  bool unprivileged = false;  // as uid/gid 65534 when started as root
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  int timeout_seconds = 30;
};

struct ConverterResult {
  bool exited = false;     // false: killed by a signal or by the timeout
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string console;     // every byte of standard output
};

// Runs the converter (F05TOXYZ_BINARY) with the directory as its current
// directory. Sanitizer options of this process are passed on.
ConverterResult run_converter(const TemporaryDirectory& directory, const ConverterRun& run = {});

// Every byte of a file; nullopt when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The bytes of a file of the source tree (examples/F05, ...).
std::string source_file(const std::string& relative);

bool running_as_root();

}  // namespace hardening
