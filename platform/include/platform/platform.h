// The operating-system services the record files need, and nothing more.
//
// Everything above this interface reaches files, the environment and
// standard output only through a Platform, so a second implementation
// (another operating system, or a test double that fails chosen calls)
// can stand in without touching the record files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// An open file as the implementation knows it.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// A failure as the operating system reports it (errno on POSIX); 0 is none.
using SystemError = int;

// Failures the platform finds itself rather than the system: negative, so
// they meet no system error. describe() has their words.
inline constexpr SystemError kOutputChanged =
    -1;  // the name no longer leads to the file found at the start
inline constexpr SystemError kFileImmutable = -2;  // the file may not be changed at all (chattr +i)
inline constexpr SystemError kFileAppendOnly = -3;  // the file may only grow (chattr +a)

// Their words; empty for any other error.
constexpr std::string_view describe_own(SystemError error) {
  switch (error) {
    case kOutputChanged: return "the output changed during the run";
    case kFileImmutable: return "the file is immutable";
    case kFileAppendOnly: return "the file is append-only";
    default: return {};
  }
}

// Which file a name leads to: names with the same identity (through a
// link, say) are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What the file system says about a name.
struct Attributes {
  bool exists = false;
  bool readable = false;          // the process may read it
  bool writable = false;          // the process may write it
  bool character_device = false;  // a terminal, /dev/null and the like
  bool directory = false;
  bool fifo = false;      // a named pipe: opening one end waits for the other
  FileIdentity identity;  // when it exists
  // Why writable is false: EACCES (no write permission, for root too when
  // the file has no write bit at all), EROFS, kFileImmutable, ...
  SystemError write_refusal = 0;
};

enum class Access : std::uint8_t {
  read,        // an existing file, reading only
  write,       // writing only, created when absent
  read_write,  // reading and writing, created when absent
};

struct Opened {
  Handle handle = kNoHandle;
  SystemError error = 0;
};

// What the system says about an open file: enough to tell, at a later
// look, whether it is still the same file with the same bytes. A file
// written since has another modification time (to the nanosecond) or size.
struct FileState {
  bool known = false;    // the system could say; nothing else counts otherwise
  bool regular = false;  // a regular file: not a pipe, a device or a directory
  bool directory = false;
  FileIdentity identity;  // which file the handle leads to
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // the last modification
  std::int64_t modified_nanoseconds = 0;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// The file an output is written to, found once: a new file that is to
// take the place of the old one whole (or the name's first file), or the
// old file itself where a rename would not keep what it is.
struct Replacement {
  // The new file, open both ways; with in_place the old one, open for
  // writing and locked for the run (kNoHandle: it is to be opened by name).
  Handle handle = kNoHandle;
  // Nothing could be had (no inode, no descriptor, no space, ...): the
  // run must not write this output. Never set with in_place.
  SystemError error = 0;
  bool in_place = false;
  bool existed = false;   // the name led to a file at the start
  FileIdentity replaced;  // that file
};

struct Transferred {
  std::size_t count = 0;  // bytes moved
  SystemError error = 0;  // why fewer than asked, if the system said
};

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // First of all, before anything is opened: each standard stream (input,
  // output, error) the process was started without is opened on the null
  // device, so that no file of the run can take its place and receive what
  // is meant for the console. false: that could not be done, and nothing
  // may be opened.
  virtual bool guard_standard_streams() = 0;

  // Once, before any call but the guard: standard streams pass bytes
  // untranslated, and a write to a closed pipe or beyond a file-size limit
  // fails like any other write.
  virtual void start_io() = 0;

  virtual Attributes attributes(const char* name) = 0;

  // Opens in binary mode. A created file gets read and write permission
  // for everyone, less the process mask. Never truncates.
  virtual Opened open(const char* name, Access access) = 0;

  // Reads up to size bytes. count 0 with no error is the end of the file.
  virtual Transferred read(Handle handle, void* buffer, std::size_t size) = 0;

  // Writes all size bytes unless the system refuses (error set) or takes
  // fewer without a reason (count < size, error 0: a short write).
  virtual Transferred write(Handle handle, const void* data, std::size_t size) = 0;

  // Sets the position to offset bytes from the start of the file.
  virtual SystemError seek(Handle handle, std::uint64_t offset) = 0;

  // Sets the length of the file, dropping whatever lies beyond it.
  virtual SystemError set_length(Handle handle, std::uint64_t length) = 0;

  virtual SystemError close(Handle handle) = 0;

  // The system's own words for a failure.
  virtual std::string_view describe(SystemError error) = 0;

  // The value of an environment variable, letter case ignored in its name;
  // a name that matches exactly wins over one that matches only ignoring
  // case, otherwise the first match in the environment wins.
  virtual std::optional<std::string_view> environment(std::string_view name) = 0;

  // Standard output (handle 1 on POSIX); never closed by the record files.
  virtual Handle standard_output() = 0;

  // Standard input and standard error (handles 0 and 2 on POSIX); never
  // closed by the record files either.
  virtual Handle standard_input() = 0;
  virtual Handle standard_error() = 0;

  // Whether an open handle is a character device (a terminal counts).
  virtual bool is_character_device(Handle handle) = 0;

  // Whether an open handle can be repositioned: false for a pipe, a FIFO,
  // a socket or a terminal.
  virtual bool can_reposition(Handle handle) = 0;

  // Where the next byte written to an open handle goes, from the start of
  // the file; none when it cannot be repositioned or the system cannot say.
  virtual std::optional<std::uint64_t> position(Handle handle) = 0;

  // A new empty file for reading and writing that has no name: in the
  // directory TMPDIR names, else the system's temporary directory; no
  // other user can foresee, open or read it, and it vanishes when closed.
  virtual Opened open_temporary() = 0;

  // The directory open_temporary makes its file in, for messages.
  virtual std::string_view temporary_directory() = 0;

  // The state of an open file now; known is false when the system cannot
  // say.
  virtual FileState file_state(Handle handle) = 0;

  // Whether this standard stream (standard_output() and the like) was
  // closed when the process started, before the guard opened it on the
  // null device.
  virtual bool started_without(Handle standard) = 0;

  // Finds the file name leads to once, following its links to the
  // directory that holds it and its name there; the directory is held and
  // every later step is relative to it. Gives a new empty file there, made
  // to take that file's place whole at finish_replacement (or, when the
  // name led to nothing, to get the name): it has no name meanwhile where
  // the system allows (else a hidden one, gone if the process ends by a
  // signal it may catch) and may be read by no one else. Written in place
  // instead (in_place), where a rename would not keep what the file is:
  // not a regular file, more than one name, an owner or group the process
  // could not give the new file, a directory the process may not write.
  // Any other reason the new file cannot be made is error, and nothing is
  // left. Copies that runs killed between link and rename left beside the
  // file are removed.
  virtual Replacement open_replacement(const char* name) = 0;

  // Ends a replacement (or a write in place, whose lock goes) and closes
  // its handle. keep: the new file gets what the old one had (permission
  // bits, access ACL and extended attributes where the process may set
  // them, owner and group; set-ID bits as a write in place would leave
  // them) and, if the name still leads to the file found at the start
  // (else kOutputChanged), takes its place under its name in one step,
  // signals that would end the process held meanwhile. Otherwise, or when
  // any of that fails, the new file is removed and the old one stays.
  virtual SystemError finish_replacement(Handle handle, bool keep) = 0;
};

}  // namespace platform
