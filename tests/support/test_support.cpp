// The helpers of test_support.h on POSIX: temporary directories, whole
// files, and children started by fork and exec, their output collected
// and their end awaited under a deadline.
#include "test_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// In a forked child: says what failed with calls safe there, and ends it.
[[noreturn]] void die(const char* what, int status = 125) {
  const char* reason = ::strerror(errno);
  for (const char* part : {what, ": ", reason, "\n"}) {
    (void)!::write(STDERR_FILENO, part, std::strlen(part));
  }
  std::_Exit(status);
}

bool is_redirection(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return same_ignoring_case(name, "F05") || same_ignoring_case(name, "F05quelt.xyz");
}

// The child's environment, made in the parent: after a fork only what is
// safe in a signal handler may run, and changing the environment
// allocates.
std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (options.without_redirections && is_redirection(text)) continue;
    const auto named = [&name](const std::string& other) { return other == name; };
    if (std::any_of(options.unset.begin(), options.unset.end(), named)) continue;
    if (std::any_of(options.environment.begin(), options.environment.end(),
                    [&name](const auto& set) { return set.first == name; })) {
      continue;
    }
    entries.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  return entries;
}

// The number of threads of this process; 0 when the system does not say.
int thread_count() {
  for (const std::string& line : lines_of(read_file("/proc/self/status"))) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// The threads the process had before any test ran: under a user-mode
// emulator the emulator's own threads are among them, and they take no
// lock the child could need.
const int kThreadsAtStart = thread_count();

// In the child, before its body runs: nothing but calls that are safe
// after a fork (no allocation, no lock).
void prepare_child(const ChildOptions& options, int output_fd, int errors_fd, char** environment) {
  // Every signal at its default and none blocked, as a shell starts a
  // program: the test program may ignore some (a conversion run inside it
  // ignores SIGPIPE and SIGXFSZ), and an ignored signal stays ignored
  // across exec. SIGKILL and SIGSTOP refuse the call harmlessly.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &by_default, nullptr);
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
  environ = environment;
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

// Clamped at zero because poll takes a negative timeout as "wait for ever". With 1.5 ms left the
// result is 1; 3 ms past the deadline it is 0.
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

// Ends a child whose time ran out, after saying what it and the processes
// it started were doing, and what the test ran beside it.
void end_hung_child(pid_t child, const ChildOptions& options, ChildResult& result) {
  result.timed_out = true;
  std::string report = "the child (pid " + std::to_string(child) + ") still ran after " +
                       std::to_string(options.timeout_seconds) + " s:\n" +
                       describe_processes(child);
  if (options.beside) report += "beside it: " + options.beside() + "\n";
  result.hang_report = report;
  std::fprintf(stderr, "%s", report.c_str());
  std::fflush(stderr);
  ::kill(child, SIGKILL);
}

void reap(pid_t child, Clock::time_point deadline, const ChildOptions& options,
          ChildResult& result) {
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline && !result.timed_out) end_hung_child(child, options, result);
    ::usleep(2000);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// What /proc says of one process, a line or a few.
std::string describe_process(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string stat = read_file(base + "/stat");
  const std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == stat.npos || close == stat.npos || close + 4 > stat.size()) {
    return "process " + std::to_string(pid) + ": gone\n";
  }
  const char state = stat[close + 2];
  std::string states = "?";
  switch (state) {
    case 'R': states = "running"; break;
    case 'S': states = "sleeping"; break;
    case 'D': states = "waiting for a device"; break;
    case 'T': states = "stopped"; break;
    case 't': states = "stopped by a tracer"; break;
    case 'Z': states = "a zombie"; break;
    default: break;
  }
  std::string command = read_file(base + "/cmdline");
  std::replace(command.begin(), command.end(), '\0', ' ');
  if (!command.empty() && command.back() == ' ') command.pop_back();
  std::string text = "process " + std::to_string(pid) + " (" +
                     stat.substr(open + 1, close - open - 1) + "): " + state + ", " + states +
                     "\n  command: " + command + "\n";
  const std::string wchan = read_file(base + "/wchan");
  text += "  wait channel: " + (wchan.empty() || wchan == "0" ? std::string("none") : wchan) + "\n";
  std::string call = read_file(base + "/syscall");
  if (!call.empty() && call.back() == '\n') call.pop_back();
  if (!call.empty()) text += "  system call (number, arguments): " + call + "\n";
  // The kernel's stack, where the process may read it (root).
  for (const std::string& frame : lines_of(read_file(base + "/stack")))
    text += "  in " + frame + "\n";
  text += "  descriptors:\n";
  std::vector<int> fds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base + "/fd", error)) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) {
    const std::string name = base + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
    std::string where = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
    std::string flags;
    for (const std::string& line : lines_of(read_file(base + "/fdinfo/" + std::to_string(fd)))) {
      if (line.rfind("flags:", 0) != 0 && line.rfind("pos:", 0) != 0) continue;
      std::string field = line;
      field.erase(std::remove(field.begin(), field.end(), '\t'), field.end());
      flags += " " + field;
    }
    text += "    " + std::to_string(fd) + " -> " + where + flags + "\n";
  }
  return text;
}

}  // namespace

std::string describe_processes(int pid) {
  // Every process's parent, to find the ones below pid.
  std::vector<std::pair<int, int>> parents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != name.npos) continue;
    const std::string stat = read_file("/proc/" + name + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == stat.npos || close + 4 > stat.size()) continue;
    parents.emplace_back(std::atoi(name.c_str()), std::atoi(stat.c_str() + close + 4));
  }
  std::vector<int> tree = {pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [process, parent] : parents) {
      if (parent == tree[i]) tree.push_back(process);
    }
  }
  std::string text;
  for (int process : tree) text += describe_process(process);
  return text;
}

namespace {}  // namespace

std::string temporary_root() {
  const char* named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

TempDir::TempDir() {
  std::string pattern = temporary_root() + "/f05test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed in " + temporary_root());
  path_ = pattern;
  ::chmod(path_.c_str(), 0777);
}

// FTW_DEPTH visits the contents before their directory, which remove needs empty; FTW_PHYS keeps
// the walk from following symbolic links out of the tree.
TempDir::~TempDir() { ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// A file that cannot be opened reads as empty, so callers that must tell the two apart need
// exists().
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

// Short writes are continued from where they stopped. The mode applies, less the umask, only to a
// file created here; an existing one keeps its own.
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

// lstat does not follow a final symbolic link, so a dangling link counts as existing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void set_mode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot chmod " + path);
  }
}

namespace {

// Forks a child that prepares itself as options say, then runs body: a
// function that does only what is safe after a fork when threads run.
ChildResult fork_child(const std::function<int()>& body, const ChildOptions& options) {
  std::fflush(nullptr);  // nothing buffered in the parent is written twice
  std::vector<std::string> environment = child_environment(options);
  std::vector<char*> environment_pointers;
  for (std::string& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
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
    std::string name = temporary_root() + "/f05test-stderr.XXXXXX";
    errors_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (errors_fd < 0) throw std::runtime_error("cannot make a file for standard error");
    ::unlink(name.c_str());
  }
  ChildResult result;
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (reader >= 0) ::close(reader);
    prepare_child(options, output_fd, errors_fd, environment_pointers.data());
    std::_Exit(body());
  }
  if (output_fd >= 0 && output_fd != options.output_fd) ::close(output_fd);
  auto deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
  if (reader >= 0) {
    collect(reader, deadline, result);
    ::close(reader);
  }
  reap(child, deadline, options, result);
  if (errors_fd >= 0) {
    result.errors = read_file("/proc/self/fd/" + std::to_string(errors_fd));
    ::close(errors_fd);
  }
  return result;
}

}  // namespace

ChildResult run_child(const std::function<int()>& body, const ChildOptions& options) {
  if (thread_count() > std::max(kThreadsAtStart, 1)) {
    throw std::logic_error(
        "run_child: a function forked beside another thread could wait for ever "
        "on a lock that thread held; use run_command");
  }
  return fork_child(
      [&body]() {
        int status = 125;
        try {
          status = body();
        } catch (...) {
          status = 124;
        }
        std::fflush(nullptr);
        return status;
      },
      options);
}

// Returns the body's status, or -1 when the child did not exit by itself.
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
      std::string pattern = temporary_root() + "/f05-programs-XXXXXX";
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

FifoFeeder::FifoFeeder(std::string path, std::string bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)), thread_([this] { feed(); }) {}

void FifoFeeder::finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool FifoFeeder::fed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stage_ == Stage::fed;
}

void FifoFeeder::set(Stage stage, std::size_t written, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  stage_ = stage;
  written_ = written;
  error_ = error;
}

std::string FifoFeeder::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string of =
      std::to_string(written_) + " of " + std::to_string(bytes_.size()) + " bytes";
  std::string text = "the feeder of the FIFO " + path_ + " ";
  switch (stage_) {
    case Stage::waiting_for_reader: return text + "waits for a reader to open it";
    case Stage::writing: return text + "is writing, " + of + " written";
    case Stage::waiting_for_room:
      return text + "waits for the reader to take more, " + of + " written";
    case Stage::fed:
      return text + "wrote all " + std::to_string(bytes_.size()) + " bytes and closed it";
    case Stage::stopped: return text + "was stopped, " + of + " written";
    case Stage::failed: return text + "failed (" + std::strerror(error_) + "), " + of + " written";
  }
  return text;
}

void FifoFeeder::feed() {
  // A reader gone early shows as EPIPE here, not as a signal that ends the
  // test program; the signal, pending on this thread alone, ends with it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Opening for writing without waiting fails (ENXIO) until a reader has
  // the FIFO open, and then gives a descriptor that does not wait either.
  int fd = -1;
  while (fd < 0) {
    if (stop_) return set(Stage::stopped, 0);
    fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENXIO && errno != EINTR) return set(Stage::failed, 0, errno);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  set(Stage::writing, 0);
  std::size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t put = ::write(fd, bytes_.data() + done, bytes_.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      set(Stage::writing, done);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      set(Stage::failed, done, errno);
      ::close(fd);
      return;
    }
    set(Stage::waiting_for_room, done);
    pollfd room{fd, POLLOUT, 0};
    while (!stop_ && ::poll(&room, 1, 50) == 0) {
    }
    if (stop_) {
      ::close(fd);
      return set(Stage::stopped, done);
    }
  }
  ::close(fd);
  set(Stage::fed, done);
}

std::string runnable_by_nobody(const std::string& program) {
  // Its destructor removes the copies when the test program exits normally; forked children leave
  // by _Exit and so do not delete them.
  static SharedCopies copies;
  return ::geteuid() == 0 ? copies.of(program) : program;
}

ChildResult run_command(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<std::string> args = argv;
  if (options.as_nobody && !args.empty()) args[0] = runnable_by_nobody(args[0]);
  // Made before the fork: the child only starts the program.
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return fork_child(
      [&pointers]() -> int {
        ::execv(pointers[0], pointers.data());
        die("execv", 127);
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

// A line "project(f05toxyz VERSION 1.2.3 LANGUAGES CXX)" would give "1.2.3"; text that lacks the
// exact key gives an empty string.
std::string project_version() {
  const std::string text = read_file(F05_SOURCE_DIR "/CMakeLists.txt");
  const std::string key = "project(f05toxyz VERSION ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" )", start) - start);
}

// Climbs from the binary's directory to the nearest one holding a CMake cache; the root itself is
// not examined, and an empty path means none was found.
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
    // Entries read NAME:TYPE=VALUE. The colon keeps a name from matching a longer one, and cutting
    // at the first "=" preserves any others in the value.
    if (line.rfind(std::string(name) + ":", 0) != 0) continue;
    return line.substr(line.find('=') + 1);
  }
  return {};
}

}  // namespace f05test
