// MemoryPlatform: files, the environment and the standard streams in
// memory, each call answering as a POSIX system would.
#include "memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/letter_case.h"

namespace platform {
namespace {

// Named files live in one map, as shared MemoryFile objects, and open handles in another, as
// OpenFile records that each hold their own position and access rights but share the file. The
// opening calls add a record, reads and writes look it up with find() and then act by the kind of
// the file, and close() drops it. Files get their identity from one counter and their modification
// time from one clock, which is how a change between two looks is noticed. A handle from
// open_replacement() must go to finish_replacement(), which alone puts the new file under its
// name.
constexpr Handle kStandardInput = 0;
constexpr Handle kStandardOutput = 1;
constexpr Handle kStandardError = 2;

bool is_standard(Handle handle) {
  return handle == kStandardInput || handle == kStandardOutput || handle == kStandardError;
}

// Copies the bytes of [offset, offset + size) of text that lie inside it to
// out, where text itself starts at file offset start. Gives the count copied.
std::size_t copy_part(std::string_view text, std::uint64_t start, std::uint64_t offset, char* out,
                      std::size_t size) {
  // The subtraction comes only after offset is known to be at least start, so it cannot wrap. For
  // text "abc" at start 10, offset 11 and size 8: from is 1, count is min(8, 2) = 2, and "bc" is
  // copied.
  if (offset < start || offset - start >= text.size()) return 0;
  std::size_t from = static_cast<std::size_t>(offset - start);
  std::size_t count = std::min(size, text.size() - from);
  std::memcpy(out, text.data() + from, count);
  return count;
}

// Reads a generated file without ever holding it.
std::size_t read_generated(const MemoryFile& file, std::uint64_t position, char* out,
                           std::size_t size) {
  // Works out where each part begins from sizes alone. With prefix "ab", pattern "xyz" twice and
  // suffix "!", the pattern starts at 2, the suffix at 8 and the length is 9. A read of 10 bytes
  // at position 4 copies "z", then "xyz", then "!", and gives 5.
  const std::uint64_t pattern_start = file.prefix.size();
  const std::uint64_t body = file.pattern.size() * file.repeat;
  const std::uint64_t suffix_start = pattern_start + body;
  std::size_t done = 0;
  // Each pass copies from one part, and at most one repetition of the pattern. A position below
  // length() lies in one of the three parts, so a pass moves at least one byte and the loop ends.
  while (done < size && position + done < file.length()) {
    std::uint64_t at = position + done;
    std::size_t got;
    if (at < pattern_start) {
      got = copy_part(file.prefix, 0, at, out + done, size - done);
    } else if (at < suffix_start) {
      // An empty pattern never reaches this division: the body is then 0 long and suffix_start
      // equals pattern_start.
      std::uint64_t in_pattern = (at - pattern_start) % file.pattern.size();
      std::uint64_t left_in_body = suffix_start - at;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
          size - done, std::min<std::uint64_t>(left_in_body, file.pattern.size() - in_pattern)));
      std::memcpy(out + done, file.pattern.data() + in_pattern, want);
      got = want;
    } else {
      got = copy_part(file.suffix, suffix_start, at, out + done, size - done);
    }
    done += got;
  }
  return done;
}

}  // namespace

bool MemoryFile::character_device() const {
  return kind == Kind::null_device || kind == Kind::full_device || kind == Kind::terminal;
}

// Computed from the parts at each call, so it follows changes made to them. read_generated() takes
// it as the end of the file and file_state() as the size.
std::uint64_t MemoryFile::length() const {
  if (kind == Kind::generated) {
    return prefix.size() + pattern.size() * repeat + suffix.size();
  }
  return bytes.size();
}

MemoryFile MemoryFile::generated_file(std::string prefix, std::string pattern, std::uint64_t repeat,
                                      std::string suffix) {
  MemoryFile file;
  file.kind = Kind::generated;
  // With this flag off, open() refuses to write the file with EACCES before it looks at the kind.
  file.writable = false;
  file.prefix = std::move(prefix);
  file.pattern = std::move(pattern);
  file.repeat = file.pattern.empty() ? 0 : repeat;
  file.suffix = std::move(suffix);
  return file;
}

// The streams go into open_ under 0, 1 and 2, so read() and write() find them as they do other
// handles; next_handle_ starts at 3 to stay clear of them. They are not in files_, so no name
// leads to them.
MemoryPlatform::MemoryPlatform()
    : standard_output_(std::make_shared<MemoryFile>()),
      standard_input_(std::make_shared<MemoryFile>()),
      standard_error_(std::make_shared<MemoryFile>()) {
  standard_input_->kind = MemoryFile::Kind::fifo;
  // Each stream a file of its own, as a system's are: none is another.
  for (const auto& stream : {standard_output_, standard_input_, standard_error_}) {
    stream->identity = next_identity_++;
  }
  OpenFile in;
  in.name = "<standard input>";
  in.file = standard_input_;
  in.can_read = true;
  open_.emplace(kStandardInput, std::move(in));
  OpenFile out;
  out.name = "<standard output>";
  out.file = standard_output_;
  out.can_write = true;
  open_.emplace(kStandardOutput, std::move(out));
  OpenFile err;
  err.name = "<standard error>";
  err.file = standard_error_;
  err.can_write = true;
  open_.emplace(kStandardError, std::move(err));
}

MemoryPlatform::~MemoryPlatform() = default;

// Overwrites whatever identity and modified the caller's MemoryFile carried, so a file copied from
// another still counts as a different one.
std::shared_ptr<MemoryFile> MemoryPlatform::make_file(MemoryFile file) {
  auto made = std::make_shared<MemoryFile>(std::move(file));
  made->identity = next_identity_++;
  note_modified(*made);
  return made;
}

MemoryFile& MemoryPlatform::add_file(const std::string& name, MemoryFile file) {
  auto stored = make_file(std::move(file));
  // Replacing a name puts a new object there instead of changing the old one. Handles open on the
  // old file, and other names linked to it, keep the old content.
  files_[name] = stored;
  return *stored;
}

MemoryFile& MemoryPlatform::add_file(const std::string& name, std::string bytes) {
  MemoryFile file;
  file.bytes = std::move(bytes);
  return add_file(name, std::move(file));
}

void MemoryPlatform::remove_file(const std::string& name) { files_.erase(name); }

void MemoryPlatform::link_file(const std::string& existing, const std::string& name) {
  // Both names now share one MemoryFile, so a write through either shows in both. A missing
  // existing name makes at() throw std::out_of_range; the right side is evaluated first, so name
  // is not created then.
  files_[name] = files_.at(existing);
}

void MemoryPlatform::start_without_standard_output() {
  output_closed_at_start_ = true;
  // Handle 1 stays open, but its writes now report success and leave nothing in console().
  standard_output_->kind = MemoryFile::Kind::null_device;
}

bool MemoryPlatform::started_without(Handle standard) {
  return standard == kStandardOutput && output_closed_at_start_;
}

// Has three outcomes: an error, no handle with error 0 when the caller must write the file in
// place, or a handle on a new file that has no name yet.
Replacement MemoryPlatform::open_replacement(const char* name) {
  // One directory, writable: the name is looked up once, here.
  if (*name == '\0') return {kNoHandle, ENOENT, false, false, {}};
  auto found = files_.find(std::string_view(name));
  PendingReplacement pending{name, false, 0};
  MemoryFile fresh;
  if (found != files_.end()) {
    const std::shared_ptr<MemoryFile>& old = found->second;
    if (old->kind == MemoryFile::Kind::directory) return {kNoHandle, EISDIR, false, false, {}};
    // Counts the names that share this very object. After link_file("a", "b") the count is 2 for
    // either name, and a new file put under one of them would part the two.
    const auto names = std::count_if(files_.begin(), files_.end(),
                                     [&old](const auto& entry) { return entry.second == old; });
    // Written in place, and opened by name when first written.
    if (old->kind != MemoryFile::Kind::regular || names != 1 || !old->writable) {
      return {kNoHandle, 0, true, true, {1, old->identity}};
    }
    pending.existed = true;
    pending.identity = old->identity;
    // On the same disk: as full as the old file's.
    fresh.capacity = old->capacity;
    fresh.full_error = old->full_error;
  }
  OpenFile opened;
  opened.name = "<replacement of " + std::string(name) + ">";
  // Not entered in files_, so until the replacement is finished the name still gives the old
  // content to whoever looks.
  opened.file = make_file(std::move(fresh));
  opened.can_read = true;
  opened.can_write = true;
  const Handle handle = next_handle_++;
  open_.emplace(handle, std::move(opened));
  replacements_.emplace(handle, pending);
  return {handle, 0, false, pending.existed,
          pending.existed ? FileIdentity{1, pending.identity} : FileIdentity{}};
}

SystemError MemoryPlatform::finish_replacement(Handle handle, bool keep) {
  auto found = replacements_.find(handle);
  // An ordinary handle is simply closed, whatever keep says.
  if (found == replacements_.end()) return close(handle);
  // Copied, since erasing the entry on the next line would leave a reference dangling.
  const PendingReplacement pending = found->second;
  replacements_.erase(found);
  const OpenFile* opened = find(handle);
  if (opened == nullptr) return EBADF;  // a replacement is open until finished
  // Taken before close(), which erases the OpenFile and with it what may be the last other owner
  // of the new file.
  std::shared_ptr<MemoryFile> fresh = opened->file;
  (void)close(handle);
  if (!keep) return 0;
  // The name must still lead where it did at the start.
  const MemoryFile* old = file(pending.name);
  // The first test catches a name that appeared or vanished, the second one that leads to another
  // file. If the old file was 4 and add_file() has since put 6 there, the answer is
  // kOutputChanged; rewrite_file() keeps the 4, so its change passes unnoticed.
  if ((old != nullptr) != pending.existed ||
      (old != nullptr && old->identity != pending.identity)) {
    return kOutputChanged;
  }
  // The permissions are taken now, so a change made to them during the run carries over. The
  // identity is not: the name leads to a file with a new number from here on.
  if (old != nullptr) {
    fresh->readable = old->readable;
    fresh->writable = old->writable;
  }
  files_[pending.name] = fresh;
  return 0;
}

void MemoryPlatform::rewrite_file(const std::string& name, std::string bytes) {
  MemoryFile& target = *files_.at(name);
  // Handles open on the file keep their positions and read the new bytes from there. Capacity is
  // not consulted.
  target.bytes = std::move(bytes);
  note_modified(target);
}

MemoryFile* MemoryPlatform::file(const std::string& name) {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : found->second.get();
}

const MemoryFile* MemoryPlatform::file(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : found->second.get();
}

std::optional<std::string> MemoryPlatform::contents(const std::string& name) const {
  const MemoryFile* found = file(name);
  if (found == nullptr) return std::nullopt;
  // Gives bytes alone, which generated_file() leaves empty: its content is in prefix, pattern and
  // suffix.
  return found->bytes;
}

void MemoryPlatform::set_environment(const std::string& name, const std::string& value) {
  // Names are compared exactly, so "Path" and "PATH" are two variables. environment() relies on
  // the order kept here.
  for (auto& variable : environment_) {
    if (variable.first == name) {
      variable.second = value;
      return;
    }
  }
  environment_.emplace_back(name, value);
}

MemoryFile& MemoryPlatform::standard_output_file() { return *standard_output_; }

const std::string& MemoryPlatform::console() const { return standard_output_->bytes; }

MemoryFile& MemoryPlatform::standard_input_file() { return *standard_input_; }

MemoryFile& MemoryPlatform::standard_error_file() { return *standard_error_; }

const std::string& MemoryPlatform::error_console() const { return standard_error_->bytes; }

std::vector<std::string> MemoryPlatform::names() const {
  std::vector<std::string> result;
  for (const auto& entry : files_) result.push_back(entry.first);
  return result;
}

std::vector<std::string> MemoryPlatform::open_names() const {
  std::vector<std::string> names;
  // The map is sorted by handle and handles only grow, which gives the oldest first. Temporaries
  // and unfinished replacements are listed too, under their names in angle brackets.
  for (const auto& [handle, open_file] : open_) {
    if (!is_standard(handle)) names.push_back(open_file.name);
  }
  return names;
}

std::size_t MemoryPlatform::open_count() const { return open_names().size(); }

// Its standard output is always there.
bool MemoryPlatform::guard_standard_streams() { return true; }

void MemoryPlatform::start_io() { started_ = true; }

Attributes MemoryPlatform::attributes(const char* name) {
  const MemoryFile* found = file(name);
  if (found == nullptr) return {};
  Attributes result;
  result.exists = true;
  result.readable = found->readable;
  result.writable = found->writable;
  if (!found->writable) result.write_refusal = EACCES;
  result.character_device = found->character_device();
  result.directory = found->kind == MemoryFile::Kind::directory;
  result.fifo = found->kind == MemoryFile::Kind::fifo;
  // One file system; each file its own number.
  result.identity = {1, found->identity};
  return result;
}

// Never truncates: the position starts at 0 and writes lie over what is there, so "ab" written to
// "hello" leaves "abllo". A caller that wants a shorter file calls set_length().
Opened MemoryPlatform::open(const char* name, Access access) {
  const bool reading = access != Access::write;
  const bool writing = access != Access::read;
  auto found = files_.find(std::string_view(name));
  if (found == files_.end()) {
    if (!writing || *name == '\0') return {kNoHandle, ENOENT};
    // Reached only when writing. The new file exists from this moment, even if nothing is ever
    // written to it.
    found = files_.emplace(name, make_file(MemoryFile{})).first;
  } else {
    const MemoryFile& existing = *found->second;
    // Permission is checked before the kind, so a directory that is not writable gives EACCES, not
    // EISDIR.
    if ((reading && !existing.readable) || (writing && !existing.writable)) {
      return {kNoHandle, EACCES};
    }
    if (writing && existing.kind == MemoryFile::Kind::directory) return {kNoHandle, EISDIR};
    if (writing && existing.kind == MemoryFile::Kind::generated) return {kNoHandle, EROFS};
  }
  OpenFile opened;
  opened.name = name;
  opened.file = found->second;
  opened.can_read = reading;
  opened.can_write = writing;
  Handle handle = next_handle_++;
  open_.emplace(handle, std::move(opened));
  return {handle, 0};
}

// The pointer is into a std::map, so opening other files does not disturb it; closing this handle
// ends it.
MemoryPlatform::OpenFile* MemoryPlatform::find(Handle handle) {
  auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

Transferred MemoryPlatform::read(Handle handle, void* buffer, std::size_t size) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr || !open_file->can_read) return {0, EBADF};
  MemoryFile& target = *open_file->file;
  char* out = static_cast<char*>(buffer);
  using Kind = MemoryFile::Kind;
  switch (target.kind) {
    case Kind::directory: return {0, EISDIR};
    case Kind::null_device:
    case Kind::terminal: return {0, 0};
    case Kind::full_device: std::memset(out, 0, size); return {size, 0};
    case Kind::fifo: {
      // Taken from the front, without the position: with "abcdef" waiting, a read of 4 gives
      // "abcd" and leaves "ef" for the next reader.
      std::size_t count = std::min(size, target.bytes.size());
      std::memcpy(out, target.bytes.data(), count);
      target.bytes.erase(0, count);
      return {count, 0};
    }
    case Kind::generated: {
      std::size_t count = read_generated(target, open_file->position, out, size);
      open_file->position += count;
      return {count, 0};
    }
    case Kind::regular: break;
  }
  // A position at or past the end copies nothing, and a count of 0 with error 0 is how the end is
  // told.
  std::size_t count = copy_part(target.bytes, 0, open_file->position, out, size);
  open_file->position += count;
  return {count, 0};
}

Transferred MemoryPlatform::write(Handle handle, const void* data, std::size_t size) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr || !open_file->can_write) return {0, EBADF};
  MemoryFile& target = *open_file->file;
  const char* bytes = static_cast<const char*>(data);
  using Kind = MemoryFile::Kind;
  switch (target.kind) {
    case Kind::directory:
    case Kind::generated: return {0, EBADF};
    case Kind::null_device: return {size, 0};
    case Kind::full_device: return {0, ENOSPC};
    case Kind::terminal:
    // These collect output in order, with no regard to position or capacity, and leave the
    // modification time alone.
    case Kind::fifo: target.bytes.append(bytes, size); return {size, 0};
    case Kind::regular: break;
  }
  std::uint64_t position = open_file->position;
  std::size_t count = size;
  if (target.capacity) {
    // With capacity 10, position 8 and size 5, room is 2: two bytes are written and the result is
    // 2 with full_error. The comparison keeps the unsigned subtraction from wrapping when the
    // position is beyond the capacity.
    std::uint64_t room = position < *target.capacity ? *target.capacity - position : 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
  }
  // A write that moves nothing neither stretches the file nor counts as a modification.
  if (count > 0) {
    // Writing past the end leaves a hole that reads as zeros.
    std::size_t at = static_cast<std::size_t>(position);
    if (target.bytes.size() < at + count) target.bytes.resize(at + count, '\0');
    std::memcpy(target.bytes.data() + at, bytes, count);
    open_file->position += count;
    note_modified(target);
  }
  return {count, count < size ? target.full_error : 0};
}

SystemError MemoryPlatform::seek(Handle handle, std::uint64_t offset) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr) return EBADF;
  if (!can_reposition(handle)) return ESPIPE;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return EOVERFLOW;
  // May lie past the end; the file grows only when something is written there.
  open_file->position = offset;
  return 0;
}

SystemError MemoryPlatform::set_length(Handle handle, std::uint64_t length) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr) return EBADF;
  MemoryFile& target = *open_file->file;
  if (!open_file->can_write) return EINVAL;  // as ftruncate on a descriptor not open for writing
  if (target.kind != MemoryFile::Kind::regular) return EINVAL;
  // All or nothing, unlike write(): a length over the capacity leaves the file as it was.
  if (target.capacity && length > *target.capacity) return target.full_error;
  // The positions of open handles stay put. After "abcdef" is cut to 2, a handle at 6 that writes
  // "x" makes the file 7 long, with four zeros in between.
  target.bytes.resize(static_cast<std::size_t>(length), '\0');
  note_modified(target);
  return 0;
}

SystemError MemoryPlatform::close(Handle handle) {
  auto found = open_.find(handle);
  if (found == open_.end()) return EBADF;
  // Only the handle goes. standard_output_ still owns the file, so console() can be read after the
  // close.
  if (handle == kStandardOutput) standard_output_closed_ = true;
  open_.erase(found);
  return 0;
}

std::string_view MemoryPlatform::describe(SystemError error) {
  // The text from strerror may be overwritten by a later call, so use the view before asking
  // again.
  return error < 0 ? describe_own(error) : std::string_view(std::strerror(error));
}

std::optional<std::string_view> MemoryPlatform::environment(std::string_view name) {
  std::optional<std::string_view> first_match;
  for (const auto& [key, value] : environment_) {
    // An exact match wins even when it comes later. With "Path" set before "PATH", asking for
    // "PATH" gives the second and asking for "path" gives the first. The view points into
    // environment_, so a later set_environment() may invalidate it.
    if (key == name) return std::string_view(value);
    if (!first_match && same_ignoring_case(key, name)) first_match = std::string_view(value);
  }
  return first_match;
}

Handle MemoryPlatform::standard_output() { return kStandardOutput; }

Handle MemoryPlatform::standard_input() { return kStandardInput; }

Handle MemoryPlatform::standard_error() { return kStandardError; }

bool MemoryPlatform::can_reposition(Handle handle) {
  OpenFile* open_file = find(handle);
  // Standard output and error are refused by number, even though their captures are regular files.
  // Standard input goes by its kind, so a test that makes it regular can seek in it. seek() and
  // position() both rest on this answer.
  if (open_file == nullptr || handle == kStandardOutput || handle == kStandardError) return false;
  const MemoryFile::Kind kind = open_file->file->kind;
  return kind != MemoryFile::Kind::fifo && kind != MemoryFile::Kind::terminal;
}

std::optional<std::uint64_t> MemoryPlatform::position(Handle handle) {
  const OpenFile* open_file = find(handle);
  if (open_file == nullptr || !can_reposition(handle)) return std::nullopt;
  return open_file->position;
}

Opened MemoryPlatform::open_temporary() {
  auto made = std::make_shared<MemoryFile>();
  // Kept here and not in files_, so no name leads to it and names() does not show it.
  temporaries_.push_back(made);
  OpenFile opened;
  opened.name = "<temporary>";
  opened.file = made;
  opened.can_read = true;
  opened.can_write = true;
  Handle handle = next_handle_++;
  open_.emplace(handle, std::move(opened));
  return {handle, 0};
}

bool MemoryPlatform::is_character_device(Handle handle) {
  OpenFile* open_file = find(handle);
  return open_file != nullptr && open_file->file->character_device();
}

FileState MemoryPlatform::file_state(Handle handle) {
  OpenFile* open_file = find(handle);
  if (open_file == nullptr) return {};
  const MemoryFile& target = *open_file->file;
  FileState state;
  state.known = true;
  state.regular =
      target.kind == MemoryFile::Kind::regular || target.kind == MemoryFile::Kind::generated;
  state.directory = target.kind == MemoryFile::Kind::directory;
  state.identity = {1, target.identity};  // as its attributes give it
  state.size = target.length();
  // The clock is read as nanoseconds and moves on by one for each change, so the third change
  // shows as 0 seconds and 3 nanoseconds.
  state.modified_seconds = target.modified / 1'000'000'000;
  state.modified_nanoseconds = target.modified % 1'000'000'000;
  return state;
}

}  // namespace platform
