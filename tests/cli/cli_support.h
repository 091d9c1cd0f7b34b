// What the command-line tests share: temporary directories, whole-file
// reads and writes, and running a program in a directory with a chosen
// environment, its standard output and standard error kept in files.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace cli_test {

namespace fs = std::filesystem;

inline const fs::path kBinary = F05TOXYZ_BINARY;
inline const fs::path kSourceDir = F05_SOURCE_DIR;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "f05cli.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
    return bytes;
  }
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << "cannot write " << path << ": " << std::strerror(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  ASSERT_EQ(done, bytes.size()) << "cannot write " << path;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Outcome {
  int status = -1;        // exit status, or 128 + signal number
  bool signalled = false;
  std::string out;        // standard output, bytes as written
  std::string err;        // standard error
};

struct Invocation {
  std::vector<std::string> argv;            // argv[0] is the program path
  fs::path directory = ".";                 // working directory of the child
  std::map<std::string, std::string> env;   // added to the environment
  std::optional<fs::path> stdout_path;      // instead of a capture file (e.g. /dev/full)
  int stdout_fd = -1;                       // instead of either (e.g. a pipe)
};

// The child's environment: this process's, without any variable that would
// redirect the converter's files (a developer may have one set), plus the
// run's own.
inline std::vector<std::string> child_environment(const Invocation& run) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (same_ignoring_case(name, "F05") || same_ignoring_case(name, "F05quelt.xyz")) continue;
    if (run.env.count(std::string(name)) != 0) continue;
    result.emplace_back(text);
  }
  for (const auto& [name, value] : run.env) result.push_back(name + "=" + value);
  return result;
}

inline Outcome run_program(const Invocation& run) {
  TempDir capture;
  const fs::path out_path = run.stdout_path.value_or(capture / "stdout");
  const fs::path err_path = capture / "stderr";
  std::vector<std::string> env_strings = child_environment(run);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.argv;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = run.stdout_fd >= 0 ? run.stdout_fd
                                       : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(125);
    if (::chdir(run.directory.c_str()) != 0) ::_exit(126);
    // The test runner may ignore SIGPIPE; a real caller would not.
    std::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome outcome;
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) {
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome.signalled = true;
    outcome.status = 128 + WTERMSIG(wait_status);
  }
  if (!run.stdout_path && run.stdout_fd < 0) outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  return outcome;
}

// The converter's whole example, as shipped.
inline std::string example_input() { return read_file(kSourceDir / "examples" / "F05"); }
inline std::string example_output() { return read_file(kSourceDir / "examples" / "F05quelt.xyz"); }

// The project version, as the top-level build file declares it.
inline std::string project_version() {
  const std::string text = read_file(kSourceDir / "CMakeLists.txt");
  const std::string key = "project(f05toxyz VERSION ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" )", start) - start);
}

// The build tree the binary belongs to: the nearest directory above it
// that holds a CMakeCache.txt.
inline fs::path build_directory() {
  for (fs::path dir = kBinary.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt")) return dir;
  }
  return {};
}

// A value from the build tree's cache, e.g. CMAKE_COMMAND.
// Lines without their LF or CR LF.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return result;
}

inline std::string cache_value(const fs::path& build, std::string_view name) {
  for (const std::string& line : lines_of(read_file(build / "CMakeCache.txt"))) {
    if (line.rfind(std::string(name) + ":", 0) != 0) continue;
    return line.substr(line.find('=') + 1);
  }
  return {};
}

}  // namespace cli_test
