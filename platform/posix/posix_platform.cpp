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
      return {done, errno};
    }
    if (put == 0) break;  // the system took nothing and gave no reason
    done += static_cast<std::size_t>(put);
  }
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

std::string_view PosixPlatform::describe(SystemError error) { return std::strerror(error); }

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

namespace {

// The hidden names of replacements not yet finished, where a signal
// handler can find them: each slot is filled before it is marked used.
struct HiddenName {
  std::atomic<bool> used{false};
  int directory = -1;
  char name[NAME_MAX + 1] = {};
};
constexpr int kHiddenSlots = 4;
HiddenName hidden_names[kHiddenSlots];

// SIGINT, SIGTERM, SIGHUP: the hidden names go first, then the signal ends
// the process as it would have (the handler is reset on entry, and the
// signal raised again is delivered when it returns).
extern "C" void remove_hidden_names(int signal_number) {
  const int saved = errno;
  for (HiddenName& slot : hidden_names) {
    if (slot.used.load()) (void)::unlinkat(slot.directory, slot.name, 0);
  }
  (void)::raise(signal_number);
  errno = saved;
}

// Once, and only for a signal whose disposition is the default: one the
// process was started ignoring stays ignored.
void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_hidden_names;
    action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESETHAND) | SA_RESTART);
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

// The longest name of a file replaced: room is left for the hidden name's
// dot and suffix.
constexpr std::size_t kMaxReplacedName = NAME_MAX - 24;

int note_hidden_name(int directory, const char* name) {
  for (int i = 0; i < kHiddenSlots; ++i) {
    HiddenName& slot = hidden_names[i];
    if (slot.used.load()) continue;
    slot.directory = directory;
    std::memcpy(slot.name, name, std::strlen(name) + 1);
    slot.used.store(true);
    return i;
  }
  return -1;  // more at once than the slots: the name is then not removed on a signal
}

void forget_hidden_name(int slot) {
  if (slot >= 0) hidden_names[slot].used.store(false);
}

// ".<name>.f05toxyz-<12 hex digits>": hidden from a plain ls, and no
// other run (of this process or another) picks the same one twice.
void hidden_name(const char* base, char (&out)[NAME_MAX + 1]) {
  static constexpr std::string_view kMark = ".f05toxyz-";
  static constexpr std::size_t kDigits = 12;
  static std::uint64_t counter = 0;
  struct timespec now {};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(::getpid()) << 20) ^ (++counter << 40) ^
                      static_cast<std::uint64_t>(now.tv_sec) * 0x9e3779b97f4a7c15u;
  static constexpr char kHex[] = "0123456789abcdef";
  char* at = out;
  *at++ = '.';
  at = std::copy_n(base, std::min<std::size_t>(std::strlen(base), kMaxReplacedName), at);
  at = std::copy(kMark.begin(), kMark.end(), at);
  for (std::size_t i = 0; i < kDigits; ++i, mix >>= 4) *at++ = kHex[mix & 0xf];
  *at = '\0';
}

// A rename in a sticky directory (/tmp) is refused for another user's
// file. The directory is asked about only then.
bool may_replace(int directory, const struct stat& file) {
  const uid_t me = ::geteuid();
  if (me == 0 || file.st_uid == me) return true;
  struct stat place {};
  return ::fstat(directory, &place) == 0 && ((place.st_mode & S_ISVTX) == 0 || place.st_uid == me);
}

// Whether the new file is flushed to disk before the rename (see the README
// on what a power failure can leave).
constexpr bool kFlushBeforeRename = false;

}  // namespace

Replacement PosixPlatform::open_replacement(const char* name) {
  Pending* pending = nullptr;
  for (Pending& slot : pending_) {
    if (slot.handle == kNoHandle) pending = &slot;
  }
  if (pending == nullptr) return {kNoHandle, EMFILE, {}};  // more at once than kept: in place
  // The file a symbolic link leads to is the one replaced; the link stays.
  char* resolved = nullptr;
  int directory = -1;
  struct stat old {};
  SystemError refusal = 0;
  for (int look = 0; look < 2 && refusal == 0; ++look) {
    const char* path = resolved != nullptr ? resolved : name;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const std::size_t base_size = std::strlen(base);
    char directory_name[PATH_MAX];
    const std::size_t directory_size = slash == nullptr ? 0
                                       : slash == path  ? 1
                                                        : static_cast<std::size_t>(slash - path);
    if (base_size == 0 || base_size > kMaxReplacedName || directory_size >= sizeof directory_name) {
      refusal = ENAMETOOLONG;
      break;
    }
    std::memcpy(pending->base, base, base_size + 1);
    if (directory_size == 0) {
      std::memcpy(directory_name, ".", 2);
    } else {
      std::memcpy(directory_name, path, directory_size);
      directory_name[directory_size] = '\0';
    }
    do {
      directory = ::open(directory_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (directory < 0 && errno == EINTR);
    if (directory < 0 || ::fstatat(directory, pending->base, &old, AT_SYMLINK_NOFOLLOW) != 0) {
      refusal = errno;
    } else if (S_ISLNK(old.st_mode) && resolved == nullptr) {
      ::close(directory);
      directory = -1;
      resolved = ::realpath(name, nullptr);
      if (resolved == nullptr) refusal = errno;
    } else {
      break;
    }
  }
  std::free(resolved);
  // A directory the process may not write refuses the new file below.
  if (refusal == 0 &&
      (!S_ISREG(old.st_mode) || old.st_nlink != 1 || !may_replace(directory, old))) {
    refusal = EPERM;  // a rename would not keep what the file is
  }
  int fd = -1;
#ifdef O_TMPFILE
  // No name at all until it is linked in at the end: even SIGKILL leaves
  // nothing. File systems without it refuse, and a hidden name is used.
  while (refusal == 0 && fd < 0) {
    fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EINTR) break;
  }
#endif
  pending->hidden[0] = '\0';
  for (int attempt = 0; refusal == 0 && fd < 0 && attempt < 100; ++attempt) {
    catch_ending_signals();
    hidden_name(pending->base, pending->hidden);
    fd = ::openat(directory, pending->hidden, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      pending->slot = note_hidden_name(directory, pending->hidden);
    } else if (errno != EEXIST && errno != EINTR) {
      refusal = errno;
    }
  }
  if (fd < 0) {
    if (refusal == 0) refusal = errno;
    pending->hidden[0] = '\0';
    if (directory >= 0) ::close(directory);
    return {kNoHandle, refusal, {}};
  }
  pending->handle = fd;
  pending->directory = directory;
  pending->mode = static_cast<unsigned>(old.st_mode & 07777);
  pending->owner = static_cast<unsigned>(old.st_uid);
  pending->group = static_cast<unsigned>(old.st_gid);
  return {fd, 0, {static_cast<std::uint64_t>(old.st_dev), static_cast<std::uint64_t>(old.st_ino)}};
}

namespace {

// Gives an unnamed file (O_TMPFILE) a hidden name in its directory. Through
// /proc as any process may; AT_EMPTY_PATH where /proc is missing.
SystemError link_hidden(int fd, int directory, const char* base, char (&hidden)[NAME_MAX + 1]) {
  char by_descriptor[32] = "/proc/self/fd/";
  char digits[16];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  char* at = by_descriptor + std::strlen(by_descriptor);
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
  for (int attempt = 0; attempt < 100; ++attempt) {
    hidden_name(base, hidden);
    int linked = ::linkat(AT_FDCWD, by_descriptor, directory, hidden, AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", directory, hidden, AT_EMPTY_PATH);
#endif
    if (linked == 0) return 0;
    if (errno != EEXIST && errno != EINTR) break;
  }
  const SystemError error = errno;
  hidden[0] = '\0';
  return error;
}

// SIGINT, SIGTERM and SIGHUP wait while an unnamed file has its hidden
// name, the moment between the link and the rename: cheaper than a
// handler, and they then end the process as they would have.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    (void)::sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { (void)::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

SystemError PosixPlatform::finish_replacement(Handle handle, bool keep) {
  Pending* pending = nullptr;
  for (Pending& slot : pending_) {
    if (slot.handle == handle && handle != kNoHandle) pending = &slot;
  }
  if (pending == nullptr) return close(handle);
  SystemError error = 0;
  if (keep) {
    // The owner first: a change of owner clears set-id bits the mode then
    // sets again. Another owner is kept only where the process may give it.
    struct stat now {};
    if (::fstat(handle, &now) == 0 &&
        (now.st_uid != pending->owner || now.st_gid != pending->group) &&
        ::fchown(handle, pending->owner, pending->group) != 0) {
      (void)::fchown(handle, static_cast<uid_t>(-1), pending->group);
    }
    if (::fchmod(handle, static_cast<mode_t>(pending->mode)) != 0) error = errno;
    if (error == 0 && kFlushBeforeRename && ::fsync(handle) != 0) error = errno;
    const bool unnamed = pending->hidden[0] == '\0';
    std::optional<EndingSignalsHeld> held;
    if (error == 0 && unnamed) {
      held.emplace();
      error = link_hidden(handle, pending->directory, pending->base, pending->hidden);
    }
    if (error == 0 &&
        ::renameat(pending->directory, pending->hidden, pending->directory, pending->base) != 0) {
      error = errno;
    }
    if (error == 0) pending->hidden[0] = '\0';  // the name is the file's now
  }
  if (pending->hidden[0] != '\0') (void)::unlinkat(pending->directory, pending->hidden, 0);
  forget_hidden_name(pending->slot);
  const SystemError closed = close(handle);
  ::close(pending->directory);
  pending->handle = kNoHandle;  // the slot is free again
  pending->directory = -1;
  pending->slot = -1;
  if (error != 0) return error;
  return keep ? closed : 0;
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
