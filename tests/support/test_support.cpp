// The helpers of test_support.h on POSIX: temporary directories, whole
// files, and children started by fork and exec, their output collected
// and their end awaited under a deadline.
#include "test_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace f05test {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::_Exit(125);
}

void remove_redirections() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (same_ignoring_case(name, "F05") || same_ignoring_case(name, "F05quelt.xyz"))
      names.emplace_back(name);
  }
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

// In the child, before its body runs.
void prepare_child(const ChildOptions& options, int output_fd, int errors_fd) {
  // Every signal at its default and none blocked, as a shell starts a
  // program: the test program may ignore some (a conversion run inside it
  // ignores SIGPIPE and SIGXFSZ), and an ignored signal stays ignored
  // across exec. SIGKILL and SIGSTOP refuse the call harmlessly.
  for (int number = 1; number < NSIG; ++number) std::signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int no_input = ::open("/dev/null", O_RDONLY);
  if (no_input < 0 || ::dup2(no_input, STDIN_FILENO) < 0) die("stdin");
  ::close(no_input);
  if (output_fd >= 0) {
    if (::dup2(output_fd, STDOUT_FILENO) < 0) die("stdout");
    if (output_fd != options.output_fd) ::close(output_fd);
  }
  if (errors_fd >= 0 && ::dup2(errors_fd, STDERR_FILENO) < 0) die("stderr");
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) die("chdir");
  if (options.without_redirections) remove_redirections();
  for (const std::string& name : options.unset) ::unsetenv(name.c_str());
  for (const auto& [name, value] : options.environment) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) die("setenv");
  }
  if (options.as_nobody && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      die("dropping to nobody");
    }
  }
}

// The descriptor the child's standard output goes to (-1: keep), and in
// *reader the parent's end of a capturing pipe.
int open_output(const ChildOptions& options, int* reader) {
  *reader = -1;
  int ends[2];
  switch (options.output) {
    case Output::captured:
      if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      *reader = ends[0];
      return ends[1];
    case Output::closed_pipe:
      if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      ::close(ends[0]);  // the reader is gone before anything is written
      return ends[1];
    case Output::dev_full: return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Output::file:
      return ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    case Output::descriptor: return options.output_fd;
    case Output::inherited: return -1;
  }
  return -1;
}

using Clock = std::chrono::steady_clock;

int milliseconds_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads the capturing pipe until the child closes it or time runs out.
void collect(int reader, Clock::time_point deadline, ChildResult& result) {
  char chunk[4096];
  for (;;) {
    pollfd waiting{reader, POLLIN, 0};
    int ready = ::poll(&waiting, 1, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // time is up
    ssize_t got = ::read(reader, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
}

void reap(pid_t child, Clock::time_point deadline, ChildResult& result) {
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline && !result.timed_out) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
    }
    ::usleep(2000);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/f05test.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() { ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string read_file(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  if (done != bytes.size()) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void set_mode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot chmod " + path);
  }
}

ChildResult run_child(const std::function<int()>& body, const ChildOptions& options) {
  std::fflush(nullptr);  // nothing buffered in the parent is written twice
  int reader = -1;
  int output_fd = open_output(options, &reader);
  if (options.output == Output::dev_full || options.output == Output::file ||
      options.output == Output::descriptor) {
    if (output_fd < 0) throw std::runtime_error("cannot open the child's standard output");
  }
  // Standard error goes to a file, read once the child has gone: two pipes
  // would have to be drained together.
  int errors_fd = -1;
  if (options.capture_errors) {
    char name[] = "/tmp/f05test-stderr.XXXXXX";
    errors_fd = ::mkostemp(name, O_CLOEXEC);
    if (errors_fd < 0) throw std::runtime_error("cannot make a file for standard error");
    ::unlink(name);
  }
  ChildResult result;
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (reader >= 0) ::close(reader);
    prepare_child(options, output_fd, errors_fd);
    int status = 125;
    try {
      status = body();
    } catch (...) {
      status = 124;
    }
    std::fflush(nullptr);
    std::_Exit(status);
  }
  if (output_fd >= 0 && output_fd != options.output_fd) ::close(output_fd);
  auto deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
  if (reader >= 0) {
    collect(reader, deadline, result);
    ::close(reader);
  }
  reap(child, deadline, result);
  if (errors_fd >= 0) {
    result.errors = read_file("/proc/self/fd/" + std::to_string(errors_fd));
    ::close(errors_fd);
  }
  return result;
}

int run_as_nobody(const std::function<int()>& body, const std::string& directory) {
  ChildOptions options;
  options.directory = directory;
  options.as_nobody = true;
  options.output = Output::inherited;
  ChildResult result = run_child(body, options);
  return result.exited() ? result.exit_status : -1;
}

namespace {

// The unprivileged user may not reach the build tree (a clone under a
// private home, say): it runs a copy of the program that anyone may run,
// and of the program it starts beside it when there is one ("-target": a
// cross-built converter behind its emulator's launcher).
class SharedCopies {
 public:
  ~SharedCopies() {
    if (!dir_.empty()) ::nftw(dir_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  }

  std::string of(const std::string& program) {
    if (dir_.empty()) {
      std::string pattern = "/tmp/f05-programs-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) return program;
      dir_ = pattern;
      ::chmod(dir_.c_str(), 0755);
    }
    std::string copy = dir_ + "/" + std::to_string(copies_++);
    for (const std::string suffix : {"", "-target"}) {
      if (!suffix.empty() && !exists(program + suffix)) continue;
      write_file(copy + suffix, read_file(program + suffix));
      ::chmod((copy + suffix).c_str(), 0755);
    }
    return copy;
  }

 private:
  std::string dir_;
  int copies_ = 0;
};

}  // namespace

void feed_fifo(const std::string& path, const std::string& bytes, int patience_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(patience_seconds);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EAGAIN) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

std::string runnable_by_nobody(const std::string& program) {
  static SharedCopies copies;
  return ::geteuid() == 0 ? copies.of(program) : program;
}

ChildResult run_command(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<std::string> args = argv;
  if (options.as_nobody && !args.empty()) args[0] = runnable_by_nobody(args[0]);
  return run_child(
      [&args]() {
        std::vector<char*> pointers;
        for (const std::string& arg : args) pointers.push_back(const_cast<char*>(arg.c_str()));
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        std::perror("execv");
        return 127;
      },
      options);
}

ChildOptions shell_options(const std::string& directory,
                           std::vector<std::pair<std::string, std::string>> environment) {
  ChildOptions options;
  options.directory = directory;
  options.environment = std::move(environment);
  options.without_redirections = true;
  options.capture_errors = true;
  return options;
}

std::string example_input() { return read_file(F05_SOURCE_DIR "/examples/F05"); }
std::string example_output() { return read_file(F05_SOURCE_DIR "/examples/F05quelt.xyz"); }

std::string project_version() {
  const std::string text = read_file(F05_SOURCE_DIR "/CMakeLists.txt");
  const std::string key = "project(f05toxyz VERSION ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" )", start) - start);
}

std::filesystem::path build_directory() {
  const std::filesystem::path binary = F05TOXYZ_BINARY;
  for (std::filesystem::path dir = binary.parent_path(); !dir.empty() && dir != dir.root_path();
       dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / "CMakeCache.txt")) return dir;
  }
  return {};
}

std::string cache_value(const std::filesystem::path& build, std::string_view name) {
  for (const std::string& line : lines_of(read_file(build / "CMakeCache.txt"))) {
    if (line.rfind(std::string(name) + ":", 0) != 0) continue;
    return line.substr(line.find('=') + 1);
  }
  return {};
}

}  // namespace f05test
