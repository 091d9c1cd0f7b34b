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

// A new file that is to take the place of an existing one whole.
struct Replacement {
  Handle handle = kNoHandle;  // the new file, open both ways; kNoHandle: write in place
  SystemError error = 0;      // why it could not be made, when the system said
  FileIdentity replaced;      // the file the name led to, which it is to replace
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

  // A new empty file beside the one name leads to (through symbolic links),
  // made to take that file's place whole at finish_replacement: created
  // exclusively, readable by its owner only until then, and left nowhere
  // if the process ends first. None (handle kNoHandle) where a rename would
  // not keep what the file is: not an existing regular file, more than one
  // name for it, a directory the process may not write or in which the new
  // file cannot be made. The file is then written in place.
  virtual Replacement open_replacement(const char* name) = 0;

  // Ends a replacement and closes its handle. keep: the new file gets the
  // old one's permission bits (and owner and group, where the process may
  // set them) and takes its place under its name in one step; otherwise,
  // or when that fails, the new file is removed and the old one stays.
  virtual SystemError finish_replacement(Handle handle, bool keep) = 0;
};

}  // namespace platform
