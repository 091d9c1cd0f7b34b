// WindowsPlatform: each Platform call as the Win32 calls that make it,
// names as UTF-8 outside and wide characters to the system.
#include "platform/windows_platform.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cwchar>
#include <mutex>
#include <set>
#include <string>

#include "platform/letter_case.h"

namespace platform {
namespace {

// Windows keeps the significant bits of a kernel handle in its low 32
// bits, so a handle survives the round trip through an int (the system's
// own HandleToLong and LongToHandle). INVALID_HANDLE_VALUE becomes -1,
// which is kNoHandle.
HANDLE native(Handle handle) { return LongToHandle(handle); }
Handle portable(HANDLE handle) { return HandleToLong(handle); }

// A name as the wide calls take it. Empty when the bytes are not UTF-8;
// error then says why.
std::wstring wide(const char* name, DWORD& error) {
  error = 0;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length <= 0) {
    error = GetLastError();
    return {};
  }
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, result.data(), length);
  result.pop_back();  // the terminator counted in length
  return result;
}

std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int units = static_cast<int>(size);
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, result.data(), length, nullptr, nullptr);
  return result;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens an existing name with the given rights (0: only to ask about it),
// or gives INVALID_HANDLE_VALUE. Directories open too, for the question.
HANDLE open_existing(const std::wstring& name, DWORD rights) {
  return CreateFileW(name.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool can_open(const std::wstring& name, DWORD rights) {
  HANDLE handle = open_existing(name, rights);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// A standard handle the process was given, or none when it was started
// without one or with one that names nothing open.
HANDLE given_standard(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Whether the last part of a path is one of the names Windows keeps for
// its devices (CON, NUL, COM1, ...), in any letter case and with any
// extension: those name a device in every folder, even one that cannot be
// opened now (CON in a process without a console).
bool device_name(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// ReadFile and WriteFile move at most a DWORD's worth at a time.
DWORD chunk(std::size_t size) {
  constexpr std::size_t kMost = 1u << 30;
  return static_cast<DWORD>(size < kMost ? size : kMost);
}

// The hidden names of replacements not yet finished, for the console's
// Ctrl-C, Ctrl-Break and close, which end the process from another thread:
// each name is marked for deletion, and goes when the process has ended
// and its handle is closed.
std::mutex hidden_lock;
std::set<std::wstring>& hidden_names() {
  static std::set<std::wstring> names;
  return names;
}

BOOL WINAPI remove_hidden_names(DWORD) {
  const std::lock_guard<std::mutex> held(hidden_lock);
  for (const std::wstring& name : hidden_names()) DeleteFileW(name.c_str());
  return FALSE;  // then the usual ending
}

void note_hidden_name(const std::wstring& name) {
  static const bool caught = SetConsoleCtrlHandler(remove_hidden_names, TRUE) != 0;
  (void)caught;
  const std::lock_guard<std::mutex> held(hidden_lock);
  hidden_names().insert(name);
}

void forget_hidden_name(const std::wstring& name) {
  const std::lock_guard<std::mutex> held(hidden_lock);
  hidden_names().erase(name);
}

// The old file's access rules (its DACL: its own entries, and whether it
// takes those its folder hands down) given to the new file, so that the
// replacement lets in and keeps out whom the old file did. 0, or the
// system's reason.
DWORD copy_access_rules(const std::wstring& from, const std::wstring& to) {
  PACL rules = nullptr;
  PSECURITY_DESCRIPTOR described = nullptr;
  DWORD error = GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &rules, nullptr, &described);
  if (error != ERROR_SUCCESS) return error;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool kept_apart = GetSecurityDescriptorControl(described, &control, &revision) &&
                          (control & SE_DACL_PROTECTED) != 0;
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (kept_apart ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  error = SetNamedSecurityInfoW(const_cast<wchar_t*>(to.c_str()), SE_FILE_OBJECT, what, nullptr,
                                nullptr, rules, nullptr);
  LocalFree(described);
  return error;
}

// When a process started, in the system's 100-nanosecond units: with its
// number, what tells it from a later process given the same number.
unsigned long long started_at(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Who makes a hidden name: "<process number>-<its start, hex>-".
std::wstring maker() {
  wchar_t text[48];
  (void)std::swprintf(text, sizeof text / sizeof text[0], L"%lu-%llx-",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      started_at(GetCurrentProcess()));
  return text;
}

// Whether the process that made a hidden name (what follows the prefix)
// has ended: no process of that number, another one that started at
// another time, or one that has exited. Anything unclear keeps the copy.
bool made_by_a_dead_run(const std::wstring& owner) {
  unsigned long number = 0;
  unsigned long long start = 0;
  unsigned count = 0;
  if (std::swscanf(owner.c_str(), L"%lu-%llx-%u", &number, &start, &count) != 3 || number == 0)
    return false;
  if (number == GetCurrentProcessId()) return start != started_at(GetCurrentProcess());
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, number);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended =
      started_at(process) != start || (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE);
  CloseHandle(process);
  return ended;
}

// Copies left beside the output by runs killed before the move: whole or
// cut new files under a hidden name, removed once their run is gone.
void remove_dead_copies(const std::wstring& folder, const std::wstring& prefix) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + prefix + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (made_by_a_dead_run(name.substr(prefix.size()))) DeleteFileW((folder + name).c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

bool WindowsPlatform::guard_standard_streams() {
  // A handle value the process was given but that names nothing could
  // later be the value of a file the run opens; NUL takes its place.
  int index = 0;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const int stream = index++;
    if (given_standard(which) != INVALID_HANDLE_VALUE) continue;
    closed_at_start_[stream] = true;
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) return false;
    if (!SetStdHandle(which, null_device)) {
      CloseHandle(null_device);
      return false;
    }
  }
  return true;
}

void WindowsPlatform::start_io() {
  // Bytes go to the handles as they are, through WriteFile: there is no
  // text mode to leave, and a pipe whose reader has gone fails the write
  // (ERROR_NO_DATA) without ending the process. Only the standard output
  // needs finding.
  standard_output();
}

Attributes WindowsPlatform::attributes(const char* name) {
  DWORD error;
  const std::wstring path = wide(name, error);
  if (error != 0) return {};
  const DWORD flags = GetFileAttributesW(path.c_str());
  // A console (CON) opens only for reading or for writing, not just to
  // be asked about.
  HANDLE probe = INVALID_HANDLE_VALUE;
  for (const DWORD rights : {DWORD{0}, DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
    probe = open_existing(path, rights);
    if (probe != INVALID_HANDLE_VALUE) break;
  }
  Attributes result;
  if (probe != INVALID_HANDLE_VALUE) {
    result.exists = true;
    result.character_device = GetFileType(probe) == FILE_TYPE_CHAR;
    result.fifo = GetFileType(probe) == FILE_TYPE_PIPE;
    // The volume and the file index tell one file from another, whatever
    // the name (a hard link, say) that led to it.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(probe, &information)) {
      result.identity = {information.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                             information.nFileIndexLow};
    }
    CloseHandle(probe);
  } else {
    // Something is there that will not even be asked about.
    result.exists = flags != INVALID_FILE_ATTRIBUTES;
  }
  if (!result.exists) return {};
  result.character_device = result.character_device || device_name(path);
  const bool directory =
      flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool read_only = flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_READONLY) != 0;
  // A directory may be looked into and, unless marked read-only, written
  // into, as on POSIX; opening one as a file then fails. A read-only file
  // may only be read, whatever the access lists say.
  result.readable = directory || can_open(path, GENERIC_READ);
  result.writable = !read_only && (directory || can_open(path, GENERIC_WRITE));
  result.directory = directory;
  // No FIFO here: opening a pipe for reading does not wait for a writer.
  return result;
}

Opened WindowsPlatform::open(const char* name, Access access) {
  DWORD error;
  const std::wstring path = wide(name, error);
  if (error != 0) return {kNoHandle, static_cast<SystemError>(error)};
  DWORD rights = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case Access::read: break;
    case Access::write:
      rights = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case Access::read_write:
      rights = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // A file marked read-only is only read, even by a process whose rights
  // would let it write (wine run by root, say).
  if (access != Access::read) {
    const DWORD flags = GetFileAttributesW(path.c_str());
    if (flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_READONLY) != 0 &&
        (flags & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return {kNoHandle, static_cast<SystemError>(ERROR_ACCESS_DENIED)};
    }
  }
  // Shared as a POSIX file is; OPEN_ALWAYS creates but never truncates.
  // The handle is not inherited by other processes.
  HANDLE handle = CreateFileW(path.c_str(), rights, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {kNoHandle, static_cast<SystemError>(GetLastError())};
  return {portable(handle), 0};
}

Transferred WindowsPlatform::read(Handle handle, void* buffer, std::size_t size) {
  DWORD got = 0;
  if (ReadFile(native(handle), buffer, chunk(size), &got, nullptr)) return {got, 0};
  const DWORD error = GetLastError();
  // A pipe whose writer has gone is at its end, as on POSIX.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
  return {0, static_cast<SystemError>(error)};
}

Transferred WindowsPlatform::write(Handle handle, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD put = 0;
    if (!WriteFile(native(handle), bytes + done, chunk(size - done), &put, nullptr)) {
      return {done, static_cast<SystemError>(GetLastError())};
    }
    if (put == 0) break;  // the system took nothing and gave no reason
    done += put;
  }
  return {done, 0};
}

SystemError WindowsPlatform::seek(Handle handle, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_NEGATIVE_SEEK;
  // A pipe has no position; the call would not say so.
  if (GetFileType(native(handle)) == FILE_TYPE_PIPE) return ERROR_SEEK_ON_DEVICE;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(native(handle), to, nullptr, FILE_BEGIN)
             ? 0
             : static_cast<SystemError>(GetLastError());
}

SystemError WindowsPlatform::set_length(Handle handle, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_NEGATIVE_SEEK;
  // Unlike SetEndOfFile, this leaves the file position where it was.
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(native(handle), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : static_cast<SystemError>(GetLastError());
}

SystemError WindowsPlatform::close(Handle handle) {
  return CloseHandle(native(handle)) ? 0 : static_cast<SystemError>(GetLastError());
}

std::string_view WindowsPlatform::describe(SystemError error) {
  if (error < 0) return describe_own(error);
  wchar_t* text = nullptr;
  const DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (units == 0 || text == nullptr) {
    description_ = "Windows error " + std::to_string(static_cast<DWORD>(error));
  } else {
    description_ = narrow(text, units);
    LocalFree(text);
  }
  // The words end a diagnostic line: no line end or closing full stop of their own.
  while (!description_.empty() && (description_.back() == '\r' || description_.back() == '\n' ||
                                   description_.back() == ' ' || description_.back() == '.')) {
    description_.pop_back();
  }
  return description_;
}

std::optional<std::string_view> WindowsPlatform::environment(std::string_view name) {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return std::nullopt;
  std::optional<std::string> exact;
  std::optional<std::string> first_match;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::size_t size = std::wcslen(entry);
    // Names such as "=C:" (the drive's current directory) begin with '='.
    const wchar_t* equals = size > 1 ? std::wcschr(entry + 1, L'=') : nullptr;
    if (equals == nullptr) continue;
    const std::size_t key_size = static_cast<std::size_t>(equals - entry);
    const std::string key = narrow(entry, key_size);
    if (key == name) {
      exact = narrow(equals + 1, size - key_size - 1);
      break;
    }
    if (!first_match && same_ignoring_case(key, name))
      first_match = narrow(equals + 1, size - key_size - 1);
  }
  FreeEnvironmentStringsW(block);
  std::optional<std::string>& found = exact ? exact : first_match;
  if (!found) return std::nullopt;
  values_.push_back(std::move(*found));
  return values_.back();
}

Handle WindowsPlatform::standard_output() {
  if (output_ != kNoHandle) return output_;
  HANDLE handle = given_standard(STD_OUTPUT_HANDLE);
  // Started without a standard output and not guarded: its output goes
  // nowhere, as it would after the guard.
  if (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  output_ = portable(handle);
  return output_;
}

bool WindowsPlatform::is_character_device(Handle handle) {
  return GetFileType(native(handle)) == FILE_TYPE_CHAR;
}

Handle WindowsPlatform::standard_input() { return portable(given_standard(STD_INPUT_HANDLE)); }

Handle WindowsPlatform::standard_error() { return portable(given_standard(STD_ERROR_HANDLE)); }

bool WindowsPlatform::can_reposition(Handle handle) {
  return GetFileType(native(handle)) == FILE_TYPE_DISK;
}

std::optional<std::uint64_t> WindowsPlatform::position(Handle handle) {
  LARGE_INTEGER at{};
  if (!can_reposition(handle) ||
      !SetFilePointerEx(native(handle), LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(at.QuadPart);
}

std::string_view WindowsPlatform::temporary_directory() {
  if (std::optional<std::string_view> tmpdir = environment("TMPDIR"); tmpdir && !tmpdir->empty()) {
    return *tmpdir;
  }
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return "the temporary directory";
  temporary_directory_ = narrow(path, length);
  return temporary_directory_;
}

Opened WindowsPlatform::open_temporary() {
  // TMPDIR first, as on POSIX; else the user's own temporary directory.
  std::wstring directory;
  if (std::optional<std::string_view> tmpdir = environment("TMPDIR"); tmpdir && !tmpdir->empty()) {
    DWORD error;
    directory = wide(std::string(*tmpdir).c_str(), error);
    if (error != 0) return {kNoHandle, static_cast<SystemError>(error)};
  } else {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH)
      return {kNoHandle, static_cast<SystemError>(GetLastError())};
    directory.assign(path, length);
  }
  // A new name made by the system, then opened unshared and deleted when
  // closed: no other process can open it meanwhile.
  wchar_t name[MAX_PATH + 1];
  if (GetTempFileNameW(directory.c_str(), L"f05", 0, name) == 0) {
    return {kNoHandle, static_cast<SystemError>(GetLastError())};
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(name);
    return {kNoHandle, static_cast<SystemError>(error)};
  }
  return {portable(handle), 0};
}

bool WindowsPlatform::started_without(Handle standard) {
  if (standard == kNoHandle) return false;
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    if (closed_at_start_[i] && portable(GetStdHandle(streams[i])) == standard) return true;
  }
  return false;
}

namespace {

// Which file an open handle is, as FileIdentity has it; false when the
// system cannot say or it is no file on a disk.
bool identity_of(HANDLE handle, FileIdentity& identity, DWORD& links) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information))
    return false;
  identity = {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  links = information.nNumberOfLinks;
  return true;
}

}  // namespace

Replacement WindowsPlatform::open_replacement(const char* name) {
  DWORD error;
  const std::wstring path = wide(name, error);
  if (error != 0) return {kNoHandle, static_cast<SystemError>(error), false, false, {}};
  // The file is looked at once, here; nothing is followed: a link (a
  // reparse point) is written in place, as is a read-only file, a device
  // and a file with more than one name.
  const DWORD flags = GetFileAttributesW(path.c_str());
  const bool existed = flags != INVALID_FILE_ATTRIBUTES;
  if (!existed && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return {kNoHandle, static_cast<SystemError>(GetLastError()), false, false, {}};
  }
  FileIdentity replaced;
  if (existed) {
    if ((flags & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return {kNoHandle, static_cast<SystemError>(ERROR_ACCESS_DENIED), false, false, {}};
    if ((flags & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) != 0 ||
        device_name(path)) {
      return {kNoHandle, 0, true, true, {}};
    }
    HANDLE probe = open_existing(path, 0);
    if (probe == INVALID_HANDLE_VALUE)
      return {kNoHandle, static_cast<SystemError>(GetLastError()), false, false, {}};
    DWORD links = 0;
    const bool known = identity_of(probe, replaced, links);
    CloseHandle(probe);
    if (known && links > 1) {
      // Written in place, since a move would part its names: opened here
      // and locked for the run, so that runs into it at once take turns
      // instead of mixing their lines. One that cannot be opened so is
      // opened by name later, and refused there as before.
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return {kNoHandle, 0, true, true, replaced};
      OVERLAPPED whole{};
      if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD refusal = GetLastError();
        CloseHandle(file);
        return {kNoHandle, static_cast<SystemError>(refusal), false, false, {}};
      }
      const Handle handle = portable(file);
      Pending& pending = pending_[handle];
      pending.target = path;
      pending.existed = true;
      pending.replaced = replaced;
      pending.in_place = true;
      return {handle, 0, true, true, replaced};
    }
    if (!known) return {kNoHandle, 0, true, true, replaced};
  }
  // ".<name>.f05toxyz-<process>-<its start>-<count>" in the same folder,
  // made only if it is new; the name cut so that the hidden one fits
  // wherever the output's does.
  const std::size_t slash = path.find_last_of(L"\\/:");
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  const std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  const std::wstring prefix = L"." + base.substr(0, 200) + L".f05toxyz-";
  remove_dead_copies(folder, prefix);
  static const std::wstring made_by = maker();
  static unsigned counter = 0;
  HANDLE made = INVALID_HANDLE_VALUE;
  std::wstring hidden;
  DWORD refusal = 0;
  for (int attempt = 0; made == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    hidden = folder + prefix + made_by + std::to_wstring(++counter);
    // Shared for deletion, so that the console's handler can remove it.
    made = CreateFileW(hidden.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN, nullptr);
    refusal = made == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (made == INVALID_HANDLE_VALUE && refusal != ERROR_FILE_EXISTS) break;
  }
  if (made == INVALID_HANDLE_VALUE) {
    // A folder the process may not write: the old file is written in place.
    if (existed && refusal == ERROR_ACCESS_DENIED) return {kNoHandle, 0, true, true, replaced};
    return {kNoHandle, static_cast<SystemError>(refusal), false, false, {}};
  }
  const Handle handle = portable(made);
  Pending& pending = pending_[handle];
  pending = {hidden, path, existed ? flags : FILE_ATTRIBUTE_NORMAL, existed, replaced};
  // The folder held until the move: while it is, no one can rename or
  // remove it and put another (a junction, say) in its place, so the move
  // lands where the run started. One that cannot be held (another program
  // holds it for deletion) is not, as before.
  HANDLE held = CreateFileW(folder.empty() ? L"." : folder.c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held != INVALID_HANDLE_VALUE) pending.folder = held;
  note_hidden_name(hidden);
  return {handle, 0, false, existed, replaced};
}

SystemError WindowsPlatform::finish_replacement(Handle handle, bool keep) {
  auto found = pending_.find(handle);
  if (found == pending_.end()) return close(handle);
  const Pending pending = found->second;
  pending_.erase(found);
  SystemError error = close(handle);  // the lock of a file written in place goes with it
  if (pending.in_place) return error;
  bool moved = false;
  if (keep && error == 0) {
    // The name must still lead to the file found at the start.
    if (pending.existed) {
      HANDLE now = open_existing(pending.target, 0);
      FileIdentity identity;
      DWORD links = 0;
      const bool same = now != INVALID_HANDLE_VALUE && identity_of(now, identity, links) &&
                        identity == pending.replaced;
      if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
      if (!same) error = kOutputChanged;
    }
    // The old file's access rules; a file they cannot be given to is not
    // moved over it.
    if (error == 0 && pending.existed)
      error = static_cast<SystemError>(copy_access_rules(pending.target, pending.hidden));
    if (error == 0) {
      // The old file's attributes, then one move over it; a name that had
      // none is not taken from whoever made it meanwhile.
      (void)SetFileAttributesW(pending.hidden.c_str(), pending.attributes);
      moved = MoveFileExW(pending.hidden.c_str(), pending.target.c_str(),
                          pending.existed ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
      if (!moved) {
        const DWORD refusal = GetLastError();
        error =
            !pending.existed && (refusal == ERROR_ALREADY_EXISTS || refusal == ERROR_FILE_EXISTS)
                ? kOutputChanged
                : static_cast<SystemError>(refusal);
      }
    }
  }
  if (!moved) DeleteFileW(pending.hidden.c_str());
  if (pending.folder != nullptr) CloseHandle(pending.folder);
  forget_hidden_name(pending.hidden);
  return keep ? error : 0;
}

FileState WindowsPlatform::file_state(Handle handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(native(handle), &info)) return {};
  const auto wide_value = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  // The last write in 100-nanosecond units since 1601.
  const std::uint64_t written =
      wide_value(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  FileState state;
  state.known = true;
  state.regular = GetFileType(native(handle)) == FILE_TYPE_DISK &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  state.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  state.identity = {info.dwVolumeSerialNumber, wide_value(info.nFileIndexHigh, info.nFileIndexLow)};
  state.size = wide_value(info.nFileSizeHigh, info.nFileSizeLow);
  state.modified_seconds = static_cast<std::int64_t>(written / 10'000'000);
  state.modified_nanoseconds = static_cast<std::int64_t>(written % 10'000'000 * 100);
  return state;
}

}  // namespace platform
