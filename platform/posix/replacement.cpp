// The output replaced whole on POSIX systems: the file found once through
// its links and its directory held, the new file (unnamed on Linux, else a
// hidden name) made the same as the old one and put in its place in one
// step with ending signals held, the write in place where a rename would
// not keep what the file is, and the copies dead runs left removed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

#include "platform/posix_platform.h"

namespace platform {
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

// Every signal the process can hold, which includes all that end it
// unless caught (SIGKILL and SIGSTOP cannot be held); not the faults the
// program makes itself (SIGSEGV and the like), which cannot wait.
void ending_signals(sigset_t& set) {
  sigfillset(&set);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    sigdelset(&set, fault);
}

// Whether a signal ends the process when its disposition is the default.
bool ends_by_default(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL: return false;
    default: return true;
  }
}

// Decimal digits of value, behind at; gives the end.
char* put_decimal(char* at, unsigned long long value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// "/proc/self/fd/<fd>", and "/<name>" when name is given: a path the
// calls without a directory argument can take to a descriptor.
struct ByDescriptor {
  char path[32 + NAME_MAX + 1];
  ByDescriptor(int fd, const char* name = nullptr) {
    static constexpr char kProc[] = "/proc/self/fd/";
    char* at = std::copy(kProc, kProc + sizeof kProc - 1, path);
    at = put_decimal(at, static_cast<unsigned>(fd));
    if (name != nullptr) {
      *at++ = '/';
      at = std::copy(name, name + std::strlen(name), at);
    }
    *at = '\0';
  }
};

// A hidden name goes first, then the signal ends the process as it would
// have (the handler is reset on entry, and the signal raised again is
// delivered when it returns).
extern "C" void remove_hidden_names(int signal_number) {
  const int saved = errno;
  for (HiddenName& slot : hidden_names) {
    if (slot.used.load()) (void)::unlinkat(slot.directory, slot.name, 0);
  }
  (void)::raise(signal_number);
  errno = saved;
}

// Once, and only for a signal whose disposition is the default: one the
// process was started ignoring stays ignored. Only the route with a hidden
// name from the start needs it.
void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  sigset_t ending;
  ending_signals(ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1 || !ends_by_default(signal_number)) continue;
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_hidden_names;
    action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESETHAND) | SA_RESTART);
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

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

// Every signal that would end the process waits, from the moment the new
// file has a name until it has the output's: then it ends the process as
// it would have.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    ending_signals(ending);
    (void)::sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { (void)::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// --- Who made a hidden name: enough for a later run to tell whether that
// process is gone.

// The first 8 hex digits of the boot's identity (Linux); zeros elsewhere.
std::string_view boot_identity() {
  static char boot[9] = "";
  if (boot[0] != '\0') return boot;
  std::memcpy(boot, "00000000", 9);
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char read_back[8];
    if (::read(fd, read_back, sizeof read_back) == static_cast<ssize_t>(sizeof read_back)) {
      std::memcpy(boot, read_back, sizeof read_back);
    }
    ::close(fd);
  }
  return boot;
}

// FNV-1a of the whole name: a hidden name whose output name had to be cut
// still tells its output from another that starts alike.
std::uint32_t name_hash(const char* base) {
  std::uint32_t hash = 2166136261u;
  for (const char* at = base; *at != '\0'; ++at) {
    hash = (hash ^ static_cast<unsigned char>(*at)) * 16777619u;
  }
  return hash;
}

constexpr std::string_view kMark = ".f05toxyz-";
// The mark, 8 hex digits of the name's hash, a dash: the prefix of every
// hidden name of one output.
constexpr std::size_t kTagSize = 1 + kMark.size() + 9;
// Then "<boot>-<pid>-<n>": 8 + 1 + 20 + 1 + 3.
constexpr std::size_t kOwnerSize = 33;
constexpr std::size_t kKeptOfName = NAME_MAX - kTagSize - kOwnerSize;

// ".<name, cut to fit>.f05toxyz-<hash>-": what every hidden name of this
// output starts with. Gives its length.
std::size_t hidden_prefix(const char* base, char (&out)[NAME_MAX + 1]) {
  const std::size_t kept = std::min(std::strlen(base), kKeptOfName);
  std::size_t at = 0;
  out[at++] = '.';
  std::memcpy(out + at, base, kept);
  at += kept;
  std::memcpy(out + at, kMark.data(), kMark.size());
  at += kMark.size();
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t hash = name_hash(base);
  for (int shift = 28; shift >= 0; shift -= 4) out[at++] = kHex[(hash >> shift) & 0xf];
  out[at++] = '-';
  out[at] = '\0';
  return at;
}

// The hidden name: the prefix, then who made it (the boot, the process)
// and a count, so no two live runs pick the same one and a later run can
// tell a dead one's.
void hidden_name(const char* base, char (&out)[NAME_MAX + 1]) {
  static unsigned counter = 0;
  char* at = out + hidden_prefix(base, out);
  const std::string_view boot = boot_identity();
  at = std::copy(boot.begin(), boot.end(), at);
  *at++ = '-';
  at = put_decimal(at, static_cast<unsigned long long>(::getpid()));
  *at++ = '-';
  at = put_decimal(at, ++counter % 1000);
  *at = '\0';
}

// Whether the process that made this hidden name (what follows the
// prefix) has ended: another boot's, or one whose process is gone. A
// process of that number that lives (its number taken again, say) keeps
// the copy until it ends: never one too many removed.
bool made_by_a_dead_run(const char* owner) {
  char boot[9] = {};
  long long pid = 0;
  unsigned count = 0;
  if (std::sscanf(owner, "%8[0-9a-f]-%lld-%u", boot, &pid, &count) != 3 || pid <= 0) return false;
  if (boot_identity() != std::string_view(boot)) return true;
  if (pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Copies left by runs killed between the link and the rename: whole new
// files under a hidden name. Removed when their run is gone; what cannot
// be read or removed stays.
void remove_dead_copies(int directory, const char* base) {
  char prefix[NAME_MAX + 1];
  const std::size_t size = hidden_prefix(base, prefix);
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  const auto look_at = [&](const char* name) {
    if (std::strncmp(name, prefix, size) != 0 || !made_by_a_dead_run(name + size)) return;
    struct stat copy {};
    if (::fstatat(directory, name, &copy, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(copy.st_mode)) {
      (void)::unlinkat(directory, name, 0);
    }
  };
#if defined(__linux__) && defined(__GLIBC__)
  // The entries read straight into a buffer here: every run lists the
  // directory, and a DIR stream costs an allocation of its own.
  alignas(8) char entries[8192];
  for (;;) {
    const ssize_t got = ::getdents64(listing, entries, sizeof entries);
    if (got <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, entries + at + offsetof(struct dirent64, d_reclen), sizeof length);
      if (length == 0) break;
      look_at(entries + at + offsetof(struct dirent64, d_name));
      at += length;
    }
  }
  ::close(listing);
#else
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(stream)) look_at(entry->d_name);
  ::closedir(stream);
#endif
}

// --- Finding the output once.

struct Found {
  int directory = -1;
  char base[NAME_MAX + 1] = {};
  bool exists = false;
  struct stat file {};
  bool immutable = false;
  bool append_only = false;
};

int open_directory(const char* name) {
#ifdef O_PATH
  // Enough to make files in it and to look up names; needs no read permission.
  constexpr int kHold = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kHold = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int fd;
  do {
    fd = ::open(name, kHold);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What the name is in its directory (its links not followed), with the
// flags that forbid a rename or a cut where the system tells them.
SystemError look(Found& found) {
#if defined(__linux__) && defined(STATX_ATTR_IMMUTABLE)
  struct statx extended {};
  if (::statx(found.directory, found.base, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) ==
      0) {
    found.immutable = (extended.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    found.append_only = (extended.stx_attributes & STATX_ATTR_APPEND) != 0;
    found.file.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
    found.file.st_ino = extended.stx_ino;
    found.file.st_mode = extended.stx_mode;
    found.file.st_nlink = extended.stx_nlink;
    found.file.st_uid = extended.stx_uid;
    found.file.st_gid = extended.stx_gid;
    return 0;
  }
  if (errno != ENOSYS) return errno;
#endif
  return ::fstatat(found.directory, found.base, &found.file, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Follows the name's links, each once, to the directory that holds the
// file and its name there. A name ending in "/" names a directory.
SystemError find_output(const char* name, Found& found) {
  char path[PATH_MAX];
  std::size_t size = std::strlen(name);
  if (size >= sizeof path) return ENAMETOOLONG;
  std::memcpy(path, name, size + 1);
  for (int links = 0;; ++links) {
    if (links > 40) return ELOOP;
    if (size == 0) return ENOENT;
    if (path[size - 1] == '/') {
      struct stat named {};
      if (::stat(path, &named) != 0) return errno;
      return EISDIR;
    }
    const char* slash = std::strrchr(path, '/');
    const char* base = slash == nullptr ? path : slash + 1;
    const std::size_t base_size = size - static_cast<std::size_t>(base - path);
    if (base_size > NAME_MAX) return ENAMETOOLONG;
    std::memcpy(found.base, base, base_size + 1);
    // The directory's name: path cut at its last slash ("/" stays).
    std::size_t directory_size = 0;
    if (slash == nullptr) {
      path[0] = '.';
      path[1] = '\0';
      directory_size = 1;
    } else {
      directory_size = slash == path ? 1 : static_cast<std::size_t>(slash - path);
      path[directory_size] = '\0';
    }
    if (found.directory >= 0) ::close(found.directory);
    found.directory = open_directory(path);
    if (found.directory < 0) return errno;
    const SystemError error = look(found);
    if (error == ENOENT) return 0;  // nothing there: the name is to be made
    if (error != 0) return error;
    found.exists = true;
    if (!S_ISLNK(found.file.st_mode)) return 0;
    found.exists = false;
    // As the system rules when it follows a link itself
    // (fs.protected_symlinks): in a sticky directory anyone may write, a
    // link is followed only when it is the process's own or the
    // directory owner's.
    struct stat place {};
    if (::fstat(found.directory, &place) != 0) return errno;
    if ((place.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
        found.file.st_uid != ::geteuid() && found.file.st_uid != place.st_uid) {
      return EACCES;
    }
    char target[PATH_MAX];
    const ssize_t got = ::readlinkat(found.directory, found.base, target, sizeof target);
    if (got < 0) return errno;
    const std::size_t target_size = static_cast<std::size_t>(got);
    if (target_size == 0) return ENOENT;
    if (target[0] == '/') {
      if (target_size >= sizeof path) return ENAMETOOLONG;
      std::memcpy(path, target, target_size);
      size = target_size;
    } else {
      // Relative to the link's directory, whose name path holds now.
      if (directory_size + 1 + target_size >= sizeof path) return ENAMETOOLONG;
      path[directory_size] = '/';
      std::memcpy(path + directory_size + 1, target, target_size);
      size = directory_size + 1 + target_size;
    }
    path[size] = '\0';
  }
}

// Whether the new file can be given the old one's owner and group: the
// superuser may give any; another process only its own user and one of
// its groups.
bool owner_can_be_kept(const struct stat& old) {
  const uid_t me = ::geteuid();
  if (me == 0) return true;
  if (old.st_uid != me) return false;
  if (old.st_gid == ::getegid()) return true;
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  return std::find(groups, groups + std::max(count, 0), old.st_gid) != groups + std::max(count, 0);
}

// The old file itself, for a write in place: opened through the directory
// found at the start, never through a link, and locked for the run so
// that writers in place take turns. kNoHandle: it is opened by name when
// first written, as before (its failure is told then).
Handle open_in_place(const Found& found, SystemError& error) {
  int fd = -1;
  for (const int access : {O_RDWR, O_WRONLY}) {
    do {
      fd = ::openat(found.directory, found.base, access | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EACCES) break;
  }
  if (fd < 0) return kNoHandle;
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_dev != found.file.st_dev ||
      now.st_ino != found.file.st_ino) {
    ::close(fd);
    error = kOutputChanged;
    return kNoHandle;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return fd;
}

bool creation_refused(int error) { return error == EACCES || error == EPERM; }

// The route without a name refused by the file system or the system.
bool unnamed_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

mode_t process_mask() {
  const mode_t mask = ::umask(0);
  (void)::umask(mask);
  return mask;
}

}  // namespace

Replacement PosixPlatform::open_replacement(const char* name) {
  Pending* pending = nullptr;
  for (Pending& slot : pending_) {
    if (slot.handle == kNoHandle) pending = &slot;
  }
  if (pending == nullptr) return {kNoHandle, EMFILE, false, false, {}};
  Found found;
  SystemError error = find_output(name, found);
  const auto refuse = [&found](SystemError why) {
    if (found.directory >= 0) ::close(found.directory);
    return Replacement{kNoHandle, why, false, false, {}};
  };
  if (error != 0) return refuse(error);
  const FileIdentity identity{static_cast<std::uint64_t>(found.file.st_dev),
                              static_cast<std::uint64_t>(found.file.st_ino)};
  if (found.exists) {
    if (S_ISDIR(found.file.st_mode)) return refuse(EISDIR);
    // Neither a rename over it nor a cut of it is allowed.
    if (found.immutable) return refuse(kFileImmutable);
    if (found.append_only) return refuse(kFileAppendOnly);
  }
  remove_dead_copies(found.directory, found.base);
  pending->in_place = found.exists && (!S_ISREG(found.file.st_mode) || found.file.st_nlink != 1 ||
                                       !owner_can_be_kept(found.file));
  int fd = -1;
  pending->unnamed = false;
  pending->hidden[0] = '\0';
  pending->slot = -1;
  pending->written = 0;
  pending->written_back = 0;
  if (!pending->in_place) {
#ifdef O_TMPFILE
    // No name at all until it is linked in at the end: even SIGKILL leaves
    // nothing. A file for a name that had none is made as open() would
    // make it (the process mask, a default ACL); no one can open it anyway.
    const mode_t mode = found.exists ? 0600 : 0666;
    do {
      fd = ::openat(found.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      pending->unnamed = true;
    } else if (!unnamed_unsupported(errno)) {
      error = errno;
    }
#endif
    for (int attempt = 0; error == 0 && fd < 0 && attempt < 100; ++attempt) {
      catch_ending_signals();
      hidden_name(found.base, pending->hidden);
      fd = ::openat(found.directory, pending->hidden, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (fd >= 0) {
        pending->slot = note_hidden_name(found.directory, pending->hidden);
      } else if (errno != EEXIST && errno != EINTR) {
        error = errno;
      }
    }
    if (fd < 0 && error == 0) error = EEXIST;
    if (fd < 0) pending->hidden[0] = '\0';
    // A directory the process may not write: the old file is written in
    // place, as it always was.
    if (fd < 0 && found.exists && creation_refused(error)) {
      pending->in_place = true;
      error = 0;
    }
    if (fd < 0 && error != 0) return refuse(error);
  }
  if (pending->in_place) {
    fd = open_in_place(found, error);
    if (error != 0) return refuse(error);
    if (fd < 0) {
      ::close(found.directory);
      return {kNoHandle, 0, true, true, identity};
    }
  }
  pending->handle = fd;
  pending->directory = found.directory;
  pending->existed = found.exists;
  std::memcpy(pending->base, found.base, sizeof found.base);
  pending->device = identity.device;
  pending->number = identity.number;
  if (found.exists) {
    pending->mode = static_cast<unsigned>(found.file.st_mode & 07777);
    pending->owner = static_cast<unsigned>(found.file.st_uid);
    pending->group = static_cast<unsigned>(found.file.st_gid);
  } else {
    pending->mode = static_cast<unsigned>(0666 & ~process_mask());
  }
  return {fd, 0, pending->in_place, found.exists, found.exists ? identity : FileIdentity{}};
}

namespace {

// A path to name in the held directory for the calls that take no
// directory (the extended attributes): through /proc, which leads to the
// directory itself. Empty where there is no /proc.
ByDescriptor held_path(int directory, const char* name) { return ByDescriptor(directory, name); }

#ifdef __linux__
// The extended attributes of the old file, the access ACL among them
// (system.posix_acl_access holds it whole), copied by their bytes: no
// library is needed to read or write what is copied unchanged. Those of
// security.* and trusted.* the process may not set are left to the
// system's defaults; any other that cannot be copied keeps the old file.
SystemError copy_attributes(int directory, const char* base, int fd) {
  const ByDescriptor held = held_path(directory, base);
  const char* const old = held.path;
  ssize_t size = ::llistxattr(old, nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == ENOENT ? 0 : errno;
  if (size == 0) return 0;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::llistxattr(old, names.data(), names.size());
  if (size < 0) return errno;
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* attribute = names.c_str() + at;
    const std::string_view key(attribute);
    if (key.empty()) break;
    const bool optional = key.rfind("security.", 0) == 0 || key.rfind("trusted.", 0) == 0;
    ssize_t length = ::lgetxattr(old, attribute, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::lgetxattr(old, attribute, value.data(), value.size());
    }
    if (length < 0) {
      if (optional || errno == ENODATA) continue;
      return errno;
    }
    if (::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(length), 0) != 0) {
      if (optional && (errno == EPERM || errno == EACCES || errno == ENOTSUP)) continue;
      return errno;
    }
  }
  return 0;
}
#endif

// The bits a write in place by this process would leave: a write by a
// process that is not the superuser clears set-user-ID, and set-group-ID
// where the group may execute.
unsigned mode_after_write(unsigned mode) {
  if (::geteuid() == 0) return mode;
  mode &= ~static_cast<unsigned>(S_ISUID);
  if ((mode & S_IXGRP) != 0) mode &= ~static_cast<unsigned>(S_ISGID);
  return mode;
}

// What the old file was, given to the new one: owner and group first (a
// change of owner clears set-ID bits), then the attributes (the access ACL
// sets the group bits to its mask), the permission bits last.
SystemError make_like_old(int fd, const unsigned mode, unsigned owner, unsigned group,
                          int directory, const char* base, bool existed, bool unnamed) {
  // A file for a name that had none was made with what open() gives it
  // when unnamed; the hidden one is opened up now.
  if (!existed) return unnamed || ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if ((now.st_uid != owner || now.st_gid != group) && ::fchown(fd, owner, group) != 0) return errno;
#ifdef __linux__
  if (const SystemError error = copy_attributes(directory, base, fd); error != 0) return error;
#else
  (void)directory;
  (void)base;
#endif
  return ::fchmod(fd, static_cast<mode_t>(mode_after_write(mode))) == 0 ? 0 : errno;
}

// Gives an unnamed file (O_TMPFILE) the name to: by its descriptor where
// the system lets its opener (or a process that may search any directory)
// do so, else through /proc as any process may. By the descriptor first:
// the first use of /proc in a process costs more than the link itself
// (measured: 65 against 25 us), and the link is the start of the moment a
// kill leaves a copy in.
int link_unnamed(int fd, int directory, const char* to) {
#ifdef AT_EMPTY_PATH
  if (::linkat(fd, "", directory, to, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
#endif
  const ByDescriptor by_descriptor(fd);
  return ::linkat(AT_FDCWD, by_descriptor.path, directory, to, AT_SYMLINK_FOLLOW);
}

// Whether the name is still what it was at the start: the same file, or
// still nothing.
SystemError check_unchanged(int directory, const char* base, bool existed, std::uint64_t device,
                            std::uint64_t number) {
  struct stat now {};
  if (::fstatat(directory, base, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    return existed ? kOutputChanged : 0;
  }
  if (!existed) return kOutputChanged;
  const bool same = static_cast<std::uint64_t>(now.st_dev) == device &&
                    static_cast<std::uint64_t>(now.st_ino) == number;
  return same ? 0 : kOutputChanged;
}

// The new file's write-back is started a step at a time as it is written,
// and waited for at the end when the file is large, so that the moment
// between link and rename holds no write-back of its own: ext4 makes a
// rename over a file start the write-back of the new one, and a link made
// while much of it is in flight takes longer. Measured with SIGKILLs at
// random moments of whole runs on ext4 (--xyz --all, 2.4 MB written): a
// hidden copy left 2 times in 1,000 with the write-back started only at
// the end, none with this. A small file is not waited for: its link took
// as long either way, and a full flush would cost every run.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{1} << 20;

void start_write_back(int fd, std::uint64_t from, std::uint64_t to, bool wait) {
#ifdef SYNC_FILE_RANGE_WRITE
  const unsigned flags =
      wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
           : SYNC_FILE_RANGE_WRITE;
  (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), flags);
#else
  (void)fd;
  (void)from;
  (void)to;
  (void)wait;
#endif
}

}  // namespace

void PosixPlatform::note_written(Handle handle, std::size_t size) {
  for (Pending& slot : pending_) {
    if (slot.handle != handle || handle == kNoHandle || slot.in_place) continue;
    slot.written += size;
    if (slot.written - slot.written_back >= kWriteBackStep) {
      start_write_back(handle, slot.written_back, slot.written, false);
      slot.written_back = slot.written;
    }
  }
}

SystemError PosixPlatform::finish_replacement(Handle handle, bool keep) {
  Pending* pending = nullptr;
  for (Pending& slot : pending_) {
    if (slot.handle == handle && handle != kNoHandle) pending = &slot;
  }
  if (pending == nullptr) return close(handle);
  SystemError error = 0;
  if (pending->in_place) {
    // The lock goes with the descriptor.
    error = close(handle);
    ::close(pending->directory);
    pending->handle = kNoHandle;
    pending->directory = -1;
    return error;
  }
  if (keep) {
    error = make_like_old(handle, pending->mode, pending->owner, pending->group, pending->directory,
                          pending->base, pending->existed, pending->unnamed);
    // From the start when waited for: what was started earlier may still
    // be in flight.
    const bool large = pending->written >= kWriteBackStep;
    if (error == 0)
      start_write_back(handle, large ? 0 : pending->written_back, pending->written, large);
    if (error == 0 && pending->unnamed && pending->existed) {
      // The hidden name looked up before the moment between link and
      // rename: the link then finds its absence known instead of reading
      // the directory, and the moment is shorter (measured: 38 to 22 us).
      hidden_name(pending->base, pending->hidden);
      struct stat taken {};
      (void)::fstatat(pending->directory, pending->hidden, &taken, AT_SYMLINK_NOFOLLOW);
    }
    const EndingSignalsHeld held;
    if (error == 0) {
      error = check_unchanged(pending->directory, pending->base, pending->existed, pending->device,
                              pending->number);
    }
    if (error != 0 && pending->unnamed) pending->hidden[0] = '\0';  // looked up, never linked
    if (error == 0 && pending->unnamed && !pending->existed) {
      // Linked under the name itself: nothing is replaced, and a name made
      // meanwhile stays.
      if (link_unnamed(handle, pending->directory, pending->base) != 0)
        error = errno == EEXIST ? kOutputChanged : errno;
    } else if (error == 0 && pending->unnamed) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) hidden_name(pending->base, pending->hidden);
        if (link_unnamed(handle, pending->directory, pending->hidden) == 0) break;
        error = errno;
        pending->hidden[0] = '\0';
        if (error != EEXIST) break;
      }
      if (pending->hidden[0] != '\0') error = 0;
    }
    if (error == 0 && pending->hidden[0] != '\0') {
      if (pending->existed) {
        if (::renameat(pending->directory, pending->hidden, pending->directory, pending->base) != 0)
          error = errno;
      } else if (::linkat(pending->directory, pending->hidden, pending->directory, pending->base,
                          0) != 0) {
        error = errno == EEXIST ? kOutputChanged : errno;
      } else {
        (void)::unlinkat(pending->directory, pending->hidden, 0);
      }
      if (error == 0) pending->hidden[0] = '\0';  // the name is the file's now
    }
    if (pending->hidden[0] != '\0') (void)::unlinkat(pending->directory, pending->hidden, 0);
  } else if (pending->hidden[0] != '\0') {
    (void)::unlinkat(pending->directory, pending->hidden, 0);
  }
  pending->hidden[0] = '\0';
  forget_hidden_name(pending->slot);
  const SystemError closed = close(handle);
  ::close(pending->directory);
  pending->handle = kNoHandle;  // the slot is free again
  pending->directory = -1;
  pending->slot = -1;
  if (error != 0) return error;
  return closed;
}

}  // namespace platform
