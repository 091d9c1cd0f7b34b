// A whole Platform in memory: named files, an environment and a captured
// standard output, with the semantics of a POSIX system seen by a process
// that is not privileged (read and write permission are enforced).
//
// Files are what tests and the fuzzer run the conversion on; nothing here
// touches the real file system. Handles are never reused, so a stale
// handle shows as EBADF rather than reaching another file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct MemoryFile {
  enum class Kind : std::uint8_t {
    regular,      // bytes; positions and lengths as a disk file has them
    directory,    // opens for reading, every read fails with EISDIR
    null_device,  // character device: reads give the end, writes vanish
    full_device,  // character device: reads give zeros, writes fail ENOSPC
    terminal,     // character device: writes collect in bytes, reads give the end
    fifo,         // bytes are consumed by reading; no positioning, no length
    generated,    // read-only: prefix, pattern repeated, suffix; never stored
  };

  Kind kind = Kind::regular;
  std::string bytes;
  bool readable = true;  // the process may read it
  bool writable = true;  // the process may write it

  // A regular file may not grow beyond capacity bytes: a write puts what
  // fits and then fails with full_error (ENOSPC for a full disk, EFBIG for
  // a file-size limit).
  std::optional<std::uint64_t> capacity;
  SystemError full_error = ENOSPC;

  // Content of a generated file: prefix, then pattern repeat times, then
  // suffix. Reading 2^31 empty lines costs no memory this way.
  std::string prefix;
  std::string pattern;
  std::uint64_t repeat = 0;
  std::string suffix;

  // Set by the platform: the file's own number, and the time of its last
  // modification on the platform's clock, which every change moves on.
  std::uint64_t identity = 0;
  std::int64_t modified = 0;

  bool character_device() const;
  // The length a reader sees (bytes.size() except for a generated file).
  std::uint64_t length() const;

  static MemoryFile generated_file(std::string prefix, std::string pattern, std::uint64_t repeat,
                                   std::string suffix = {});
};

class MemoryPlatform final : public Platform {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;

  // --- Setting the scene and looking at it afterwards.

  // Adds (or replaces) a file; the reference stays valid until removed.
  MemoryFile& add_file(const std::string& name, MemoryFile file);
  MemoryFile& add_file(const std::string& name, std::string bytes);
  void remove_file(const std::string& name);
  // Gives an existing file a second name (a link, as far as the run can
  // tell), replacing whatever that name was.
  void link_file(const std::string& existing, const std::string& name);
  // Replaces the bytes of an existing regular file in place, as a writer
  // would: the same file, with a new modification time.
  void rewrite_file(const std::string& name, std::string bytes);
  MemoryFile* file(const std::string& name);
  const MemoryFile* file(const std::string& name) const;
  // The bytes of a file; nullopt when there is no such file.
  std::optional<std::string> contents(const std::string& name) const;

  // Variables keep the order they were set in, as an environment does;
  // setting a name again replaces its value in place.
  void set_environment(const std::string& name, const std::string& value);

  // Standard output: a regular capture by default; make it a terminal,
  // a full device or give it a capacity to see the other cases.
  MemoryFile& standard_output_file();
  const std::string& console() const;

  // Standard input: a pipe holding nothing by default; standard error: a
  // capture like standard output's.
  MemoryFile& standard_input_file();
  MemoryFile& standard_error_file();
  const std::string& error_console() const;

  // Temporary files made by open_temporary() so far (each is gone from
  // the file system; this keeps it for a look after the run).
  std::size_t temporaries_made() const { return temporaries_.size(); }

  // Standard output as a process started with it closed finds it: open on
  // the null device, and started_without() says so.
  void start_without_standard_output();

  // Replacements made by open_replacement() and not yet finished.
  std::size_t replacements_pending() const { return replacements_.size(); }

  // Every file name, sorted.
  std::vector<std::string> names() const;

  // Handles opened by open() and not yet closed, with the name each was
  // opened under, oldest first. Standard output is not among them.
  std::vector<std::string> open_names() const;
  std::size_t open_count() const;
  bool started() const { return started_; }
  bool standard_output_closed() const { return standard_output_closed_; }

  // --- Platform.
  bool guard_standard_streams() override;
  void start_io() override;
  Attributes attributes(const char* name) override;
  Opened open(const char* name, Access access) override;
  Transferred read(Handle handle, void* buffer, std::size_t size) override;
  Transferred write(Handle handle, const void* data, std::size_t size) override;
  SystemError seek(Handle handle, std::uint64_t offset) override;
  SystemError set_length(Handle handle, std::uint64_t length) override;
  SystemError close(Handle handle) override;
  std::string_view describe(SystemError error) override;
  std::optional<std::string_view> environment(std::string_view name) override;
  Handle standard_output() override;
  Handle standard_input() override;
  Handle standard_error() override;
  bool is_character_device(Handle handle) override;
  bool can_reposition(Handle handle) override;
  std::optional<std::uint64_t> position(Handle handle) override;
  Opened open_temporary() override;
  std::string_view temporary_directory() override { return "/tmp"; }
  FileState file_state(Handle handle) override;
  bool started_without(Handle standard) override;
  Replacement open_replacement(const char* name) override;
  SystemError finish_replacement(Handle handle, bool keep) override;

 private:
  struct OpenFile {
    std::string name;
    std::shared_ptr<MemoryFile> file;  // survives a remove_file while open
    std::uint64_t position = 0;
    bool can_read = false;
    bool can_write = false;
  };

  OpenFile* find(Handle handle);
  std::shared_ptr<MemoryFile> make_file(MemoryFile file);
  void note_modified(MemoryFile& file) { file.modified = ++clock_; }

  std::map<std::string, std::shared_ptr<MemoryFile>, std::less<>> files_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::shared_ptr<MemoryFile> standard_output_;
  std::shared_ptr<MemoryFile> standard_input_;
  std::shared_ptr<MemoryFile> standard_error_;
  std::vector<std::shared_ptr<MemoryFile>> temporaries_;
  struct PendingReplacement {
    std::string name;        // the name it is to take
    bool existed;            // that name led to a file at the start
    std::uint64_t identity;  // that file
  };
  std::map<Handle, PendingReplacement> replacements_;
  bool output_closed_at_start_ = false;
  std::map<Handle, OpenFile> open_;
  Handle next_handle_ = 3;
  std::uint64_t next_identity_ = 1;
  std::int64_t clock_ = 0;
  bool started_ = false;
  bool standard_output_closed_ = false;
};

}  // namespace platform
