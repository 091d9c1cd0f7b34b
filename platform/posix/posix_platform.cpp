// PosixPlatform: each Platform call as the POSIX system calls that make
// it, errno as the system error, EINTR retried.
#include "platform/posix_platform.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/letter_case.h"

extern char** environ;

// File offsets and lengths are 64-bit throughout.
static_assert(sizeof(off_t) == 8, "a 64-bit off_t is needed (build with _FILE_OFFSET_BITS=64)");

namespace platform {
bool PosixPlatform::guard_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken: this one, the lower ones being open.
    int null_device;
    do {
      null_device = ::open("/dev/null", O_RDWR | O_NOCTTY);
    } while (null_device < 0 && errno == EINTR);
    if (null_device != fd) {
      if (null_device >= 0) ::close(null_device);
      return false;
    }
    closed_at_start_[fd] = true;
  }
  return true;
}

bool PosixPlatform::started_without(Handle standard) {
  return standard >= STDIN_FILENO && standard <= STDERR_FILENO && closed_at_start_[standard];
}

void PosixPlatform::start_io() {
  // POSIX streams are binary already. A reader that has gone away, or a
  // file-size limit reached, must show as a write error, not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

Attributes PosixPlatform::attributes(const char* name) {
  struct stat info {};
  if (::stat(name, &info) != 0) return {};
  Attributes result;
  result.exists = true;
  // The effective ids decide what the process may do, as they do at open.
  result.readable = ::faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) == 0;
  result.writable = ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
  if (!result.writable) {
    // EPERM is the system's answer for an immutable file.
    result.write_refusal = errno == EPERM ? kFileImmutable : errno;
  } else if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
    // The superuser may write anything; a file no one may write is still
    // not changed, as for everyone else.
    result.writable = false;
    result.write_refusal = EACCES;
  }
  result.character_device = S_ISCHR(info.st_mode);
  result.directory = S_ISDIR(info.st_mode);
  result.fifo = S_ISFIFO(info.st_mode);
  result.identity = {static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
  return result;
}

Opened PosixPlatform::open(const char* name, Access access) {
  // A terminal named as a file must not become the controlling one.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case Access::read: flags |= O_RDONLY; break;
    case Access::write: flags |= O_WRONLY | O_CREAT; break;
    case Access::read_write: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

namespace {

// A descriptor the caller left non-blocking (a pipe shared with a program
// that set O_NONBLOCK on it) refuses with EAGAIN when it is not ready:
// waited on until it is, as a blocking one would be. false: the wait
// itself failed, and errno says why.
bool wait_until_ready(int fd, short events) {
  pollfd waiting{fd, events, 0};
  for (;;) {
    if (::poll(&waiting, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool not_ready(int error) {
#if EAGAIN != EWOULDBLOCK
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EAGAIN;
}

}  // namespace

Transferred PosixPlatform::read(Handle handle, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(handle, buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno == EINTR) continue;
    if (!not_ready(errno) || !wait_until_ready(handle, POLLIN)) return {0, errno};
  }
}

Transferred PosixPlatform::write(Handle handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(handle, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (not_ready(errno) && wait_until_ready(handle, POLLOUT)) continue;
      const SystemError error = errno;
      note_written(handle, done);
      return {done, error};
    }
    if (put == 0) break;  // the system took nothing and gave no reason
    done += static_cast<std::size_t>(put);
  }
  note_written(handle, done);
  return {done, 0};
}

SystemError PosixPlatform::seek(Handle handle, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return EOVERFLOW;
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

SystemError PosixPlatform::set_length(Handle handle, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return EOVERFLOW;
  int rc;
  do {
    rc = ::ftruncate(handle, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

SystemError PosixPlatform::close(Handle handle) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; retrying could close another file's.
  return ::close(handle) == 0 || errno == EINTR ? 0 : errno;
}

std::string_view PosixPlatform::describe(SystemError error) {
  return error < 0 ? describe_own(error) : std::string_view(std::strerror(error));
}

std::optional<std::string_view> PosixPlatform::environment(std::string_view name) {
  std::optional<std::string_view> first_match;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::size_t equals = variable.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = variable.substr(0, equals);
    if (key == name) return variable.substr(equals + 1);
    if (!first_match && same_ignoring_case(key, name)) first_match = variable.substr(equals + 1);
  }
  return first_match;
}

Handle PosixPlatform::standard_output() { return STDOUT_FILENO; }

Handle PosixPlatform::standard_input() { return STDIN_FILENO; }

Handle PosixPlatform::standard_error() { return STDERR_FILENO; }

std::optional<std::uint64_t> PosixPlatform::position(Handle handle) {
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

bool PosixPlatform::can_reposition(Handle handle) { return ::lseek(handle, 0, SEEK_CUR) >= 0; }

namespace {

// The file is made with mode 0600 and a name no one can foresee, then
// unlinked at once: nobody else can open it, even for the moment it has
// a name.
Opened open_unlinked_by_name(const std::string& directory) {
  std::string pattern = directory + "/f05toxyz.XXXXXX";
  int fd;
  do {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoHandle, errno};
  if (::unlink(pattern.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    return {kNoHandle, error};
  }
  return {fd, 0};
}

}  // namespace

std::string_view PosixPlatform::temporary_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

Opened PosixPlatform::open_temporary() {
  const std::string directory(temporary_directory());
#ifdef O_TMPFILE
  // Never has a name at all; file systems without it refuse, and then the
  // named route is taken.
  int fd;
  do {
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return {fd, 0};
#endif
  return open_unlinked_by_name(directory);
}

bool PosixPlatform::is_character_device(Handle handle) {
  struct stat info {};
  return ::fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

FileState PosixPlatform::file_state(Handle handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return {};
  FileState state;
  state.known = true;
  state.regular = S_ISREG(info.st_mode);
  state.directory = S_ISDIR(info.st_mode);
  state.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  state.size = static_cast<std::uint64_t>(info.st_size);
  state.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  state.modified_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return state;
}

}  // namespace platform
