/*
 * Runs a program as a child whose standard output is a pipe, and reports its bytes and its end
 * under one deadline. run_converter prepares the strings and arrays in the parent, lets the child
 * set its limits and exec, then drains the pipe and reaps the child. A caller fills a
 * TemporaryDirectory first and must read results back while that object lives, since its
 * destructor deletes the tree. A failed pipe or fork throws with the errno text, whereas setup
 * failures in the child show up as exit statuses 120, 121, 122 or 127.
 */
#include "converter_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace hardening {
namespace {

// Serves as the group id too: the child passes it to both setgid and setuid.
constexpr uid_t kNobody = 65534;

// Call it straight after the failing call, because errno holds the latest failure.
std::string system_words(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// An empty file gives an empty string, which is different from nullopt.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  // got keeps the loop's last result, 0 at the end of the file or negative on an error, so bytes
  // gathered before a failed read are dropped.
  if (got < 0) return std::nullopt;
  return bytes;
}

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "f05-hardening-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(system_words("mkdtemp"));
  path_ = pattern;
  // mkdtemp creates the directory with mode 0700, which would shut out uid 65534.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload reports a failed removal here instead of throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The mode is set by chmod after the writing, so the umask does not narrow it and a mode such as
// 0444 does not hinder the writing itself.
void TemporaryDirectory::write_file(const std::string& name, const std::string& bytes,
                                    unsigned mode) const {
  std::filesystem::path file = path_ / name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  ::chmod(file.c_str(), static_cast<mode_t>(mode));
}

std::optional<std::string> TemporaryDirectory::read_file(const std::string& name) const {
  return read_whole_file(path_ / name);
}

std::vector<std::string> TemporaryDirectory::names() const {
  std::vector<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

bool running_as_root() { return ::geteuid() == 0; }

std::string source_file(const std::string& relative) {
  auto bytes = read_whole_file(std::filesystem::path(F05_SOURCE_DIR) / relative);
  if (!bytes) throw std::runtime_error("missing source file " + relative);
  return *bytes;
}

ConverterResult run_converter(const TemporaryDirectory& directory, const ConverterRun& run) {
  // Everything the child needs is built before fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::string binary = F05TOXYZ_BINARY;
  std::vector<std::string> variables;
  for (const auto& [name, value] : run.environment) variables.push_back(name + "=" + value);
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) variables.push_back(std::string(passed) + "=" + value);
  }
  // Pointers are taken once variables is complete: a later push_back could move the strings and
  // leave them dangling.
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char* argv[] = {binary.data(), nullptr};
  std::string cwd = directory.path().string();
  const bool drop = run.unprivileged && running_as_root();

  int out[2];
  // Both ends close on exec, but the dup2 copy does not inherit that flag, so the converter keeps
  // the pipe as its standard output alone.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(system_words("pipe"));
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(system_words("fork"));
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    if (run.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
      rlimit limit{*run.file_size_limit, *run.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
    }
    // Groups go first and the user id last, since after setuid the process may no longer change
    // its groups.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(122);
    }
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);

  ConverterResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so 0.7 ms becomes 0 and counts as expired.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd wait_for{out[0], POLLIN, 0};
    int ready = ::poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out gives 0; the next round finds no time left and kills the child.
    if (ready <= 0) continue;
    ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.console.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // A child that closed its output may still hang: keep to the deadline.
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error(system_words("waitpid"));
    // The timed_out test keeps the kill to one; the loop then goes on until waitpid has reaped the
    // child.
    if (std::chrono::steady_clock::now() >= deadline && !result.timed_out) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) {
    // After a timeout exited stays false, even if the child managed to exit by itself before the
    // kill reached it.
    result.exited = !result.timed_out;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace hardening
