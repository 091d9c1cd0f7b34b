// The system's own Platform on real files, the same cases on every system
// it is built for: opening never truncates, a length set leaves the
// position alone, names are UTF-8, the null device is a character device,
// a variable is found in any letter case, and a read-only file may only
// be read, and a replacement takes the old file's place whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

#include "platform/system_platform.h"
#include "test_support.h"

namespace {

using platform::Access;
using platform::Handle;

#if defined(_WIN32)
// A reserved device name on Windows, found without a directory in front of it.
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// The variable is set in this process and an older value is overwritten. A failed ASSERT leaves
// only this helper, not the test that called it.
void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
  ASSERT_TRUE(SetEnvironmentVariableA(name, value));
#else
  ASSERT_EQ(::setenv(name, value, 1), 0);
#endif
}

void unset_variable(const char* name) {
#if defined(_WIN32)
  // A null value removes the variable; an empty string would be a value.
  SetEnvironmentVariableA(name, nullptr);
#else
  ::unsetenv(name);
#endif
}

class SystemPlatform : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed open
  // the test therefore goes on with the handle it got.
  Handle open_ok(const std::string& name, Access access) {
    const platform::Opened opened = system.open(name.c_str(), access);
    EXPECT_EQ(opened.error, 0) << name << ": " << system.describe(opened.error);
    return opened.handle;
  }
  // A short write counts as a failure even when no error comes with it, so both the count and the
  // error are checked.
  void write_ok(Handle handle, std::string_view bytes) {
    const platform::Transferred put = system.write(handle, bytes.data(), bytes.size());
    EXPECT_EQ(put.count, bytes.size());
    EXPECT_EQ(put.error, 0);
  }

  f05test::TempDir dir;
  platform::SystemPlatform system;
};

// Three bytes written at the start of "old bytes" give "NEW bytes": the rest survives only if
// opening neither cuts the file nor moves to its end. The file is written afresh for each access,
// so the second round does not start from the first one's result.
TEST_F(SystemPlatform, OpeningForWritingNeverTruncates) {
  for (const Access access : {Access::write, Access::read_write}) {
    const std::string name = dir.file("old");
    f05test::write_file(name, "old bytes\r\n");
    const Handle handle = open_ok(name, access);
    write_ok(handle, "NEW");
    EXPECT_EQ(system.close(handle), 0);
    EXPECT_EQ(f05test::read_file(name), "NEW bytes\r\n");
  }
}

TEST_F(SystemPlatform, AbsentFileIsCreatedForWritingOnly) {
  const platform::Opened reading = system.open(dir.file("absent").c_str(), Access::read);
  EXPECT_EQ(reading.handle, platform::kNoHandle);
  EXPECT_NE(reading.error, 0);
  // The description becomes part of a one-line diagnostic, so it must not be empty and must not
  // bring a line break of its own.
  const std::string words(system.describe(reading.error));
  EXPECT_FALSE(words.empty());
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
  // The failed open for reading must not leave an empty file behind; a later look for the name
  // would then find one.
  EXPECT_FALSE(f05test::exists(dir.file("absent")));

  const Handle handle = open_ok(dir.file("made"), Access::write);
  write_ok(handle, "line\r\n");
  EXPECT_EQ(system.close(handle), 0);
  EXPECT_EQ(f05test::read_file(dir.file("made")), "line\r\n");
}

// The old file stays whole until the end; kept, the new one takes its
// name; given up, it goes. Either way nothing else is left.
TEST_F(SystemPlatform, ReplacementTakesThePlaceWholeOrNotAtAll) {
  // The second round starts from the file the first one replaced, and write_file() puts the old
  // contents back before it.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "given up");
    const std::string name = dir.file("out");
    f05test::write_file(name, "old contents\r\n");
    const platform::Replacement made = system.open_replacement(name.c_str());
    ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
    const platform::Attributes old = system.attributes(name.c_str());
    // The attributes are asked for while the replacement is open. The name still leads to the old
    // file then, so its identity must be the one the replacement says it will replace.
    EXPECT_TRUE(made.replaced == old.identity);
    write_ok(made.handle, "new\r\n");
    // The new bytes are already written at this point, yet a reader of the name sees the old ones
    // until finish_replacement().
    EXPECT_EQ(f05test::read_file(name), "old contents\r\n");
    EXPECT_EQ(system.finish_replacement(made.handle, keep), 0);
    EXPECT_EQ(f05test::read_file(name), keep ? "new\r\n" : "old contents\r\n");
    // The directory is listed to catch a leftover under some other name, which reading "out" alone
    // would miss.
    EXPECT_EQ(f05test::names_in(dir.path()), std::vector<std::string>{"out"});
  }
}

// A name that led to nothing gets the new file only at the end, and only
// if nothing took the name meanwhile; a directory is refused; a device is
// written in place. Nothing is left on the way.
TEST_F(SystemPlatform, ReplacementOfNothingADirectoryOrADevice) {
  std::filesystem::create_directory(dir.file("folder"));
  const std::string absent = dir.file("absent");
  {
    const platform::Replacement made = system.open_replacement(absent.c_str());
    ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
    EXPECT_FALSE(made.existed);
    write_ok(made.handle, "new\r\n");
    EXPECT_FALSE(f05test::exists(absent)) << "on disk before the end";
    EXPECT_EQ(system.finish_replacement(made.handle, true), 0);
    EXPECT_EQ(f05test::read_file(absent), "new\r\n");
    std::filesystem::remove(absent);
  }
  {
    const platform::Replacement made = system.open_replacement(absent.c_str());
    ASSERT_NE(made.handle, platform::kNoHandle);
    f05test::write_file(absent, "made meanwhile");
    EXPECT_EQ(system.finish_replacement(made.handle, true), platform::kOutputChanged);
    EXPECT_EQ(f05test::read_file(absent), "made meanwhile");
    std::filesystem::remove(absent);
  }
  const platform::Replacement folder = system.open_replacement(dir.file("folder").c_str());
  EXPECT_EQ(folder.handle, platform::kNoHandle);
  EXPECT_NE(folder.error, 0);
#if !defined(_WIN32)
  EXPECT_EQ(folder.error, EISDIR);
#endif
  const platform::Replacement device = system.open_replacement(kNullDevice);
  EXPECT_TRUE(device.in_place);
  EXPECT_EQ(device.error, 0);
  if (device.handle != platform::kNoHandle) {
    EXPECT_EQ(system.finish_replacement(device.handle, true), 0);
  }
  EXPECT_EQ(f05test::names_in(dir.path()), std::vector<std::string>{"folder"});
}

// After ten bytes the position is 10, and cutting to 4 leaves it there. The X lands at offset 10,
// offsets 4 to 9 read as zero, and the file is 11 bytes long. Code that cuts a file and goes on
// writing therefore has to seek for itself.
TEST_F(SystemPlatform, SettingTheLengthLeavesThePositionAlone) {
  const std::string name = dir.file("cut");
  const Handle handle = open_ok(name, Access::read_write);
  write_ok(handle, "0123456789");
  EXPECT_EQ(system.set_length(handle, 4), 0);
  write_ok(handle, "X");  // still at 10: the gap reads as zero bytes
  EXPECT_EQ(system.close(handle), 0);
  EXPECT_EQ(f05test::read_file(name), std::string("0123") + std::string(6, '\0') + "X");
}

// Eight bytes are asked for and four are left from offset 2, so a count below the request is
// normal near the end. The end itself shows as a count of 0.
TEST_F(SystemPlatform, SeekThenReadGivesTheBytesThere) {
  const std::string name = dir.file("data");
  f05test::write_file(name, "abcdef");
  const Handle handle = open_ok(name, Access::read);
  EXPECT_EQ(system.seek(handle, 2), 0);
  char bytes[8] = {};
  const platform::Transferred got = system.read(handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, got.count), "cdef");
  EXPECT_EQ(system.read(handle, bytes, sizeof bytes).count, 0u);  // the end, no error
  EXPECT_EQ(system.close(handle), 0);
}

TEST_F(SystemPlatform, NamesAreUtf8) {
  const std::string name = dir.file("\xc3\xa5ngstr\xc3\xb6m.f05");  // ångström.f05
  const Handle handle = open_ok(name, Access::write);
  write_ok(handle, "x");
  EXPECT_EQ(system.close(handle), 0);
  const std::u8string wanted = u8"\u00e5ngstr\u00f6m.f05";
  bool found = false;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::u8path(dir.path()))) {
    found = found || entry.path().filename().u8string() == wanted;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(system.attributes(name.c_str()).exists);
}

// The device has to look the same by name and by handle, since one is asked before opening and the
// other after. It takes all the bytes it is given and gives none back.
TEST_F(SystemPlatform, NullDeviceIsACharacterDevice) {
  const platform::Attributes attributes = system.attributes(kNullDevice);
  EXPECT_TRUE(attributes.exists);
  EXPECT_TRUE(attributes.character_device);
  EXPECT_TRUE(attributes.readable);
  EXPECT_TRUE(attributes.writable);
  const Handle handle = open_ok(kNullDevice, Access::read_write);
  EXPECT_TRUE(system.is_character_device(handle));
  write_ok(handle, "vanishes\r\n");
  char byte;
  EXPECT_EQ(system.read(handle, &byte, 1).count, 0u);
  EXPECT_EQ(system.close(handle), 0);
}

// The counterpart to the null device: character_device must not be set just because something
// exists, and is_character_device() must say no for an open ordinary file.
TEST_F(SystemPlatform, FileAndDirectoryAreNoDevices) {
  f05test::write_file(dir.file("plain"), "x");
  EXPECT_FALSE(system.attributes(dir.file("plain").c_str()).character_device);
  EXPECT_FALSE(system.attributes(dir.path().c_str()).character_device);
  const Handle handle = open_ok(dir.file("plain"), Access::read);
  EXPECT_FALSE(system.is_character_device(handle));
  EXPECT_EQ(system.close(handle), 0);
  EXPECT_FALSE(system.attributes(dir.file("absent").c_str()).exists);
}

// The name set has mixed case, so neither folding only the name asked for nor trying it in
// capitals would find it.
TEST_F(SystemPlatform, VariableFoundInAnyLetterCase) {
  set_variable("F05TEST_Redirect", "value one");
  EXPECT_EQ(system.environment("F05TEST_Redirect"), "value one");
  EXPECT_EQ(system.environment("f05test_redirect"), "value one");
  EXPECT_EQ(system.environment("F05TEST_REDIRECT"), "value one");
  // One letter short: a match on the beginning of a name is not enough.
  EXPECT_FALSE(system.environment("F05TEST_Redirec").has_value());
  unset_variable("F05TEST_Redirect");
  // The variable is gone as soon as it is removed, so an answer must not be kept from an earlier
  // question.
  EXPECT_FALSE(system.environment("F05TEST_Redirect").has_value());
}

#if defined(_WIN32)

// Copies a run killed before its move left beside the output are removed
// by the next replacement of that output once their run is gone (no
// process of that number, or one that started at another time); a live
// run's, another output's and a name of another form stay.
TEST_F(SystemPlatform, ReplacementRemovesTheCopiesOfDeadRuns) {
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  char start[20];
  std::snprintf(
      start, sizeof start, "%llx",
      (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
  const std::string me = std::to_string(GetCurrentProcessId());
  // Windows numbers processes in fours: this one is no process's.
  const std::string nobody = "4294967292";
  const std::vector<std::string> gone = {".out.f05toxyz-" + nobody + "-1d2c3b4a-1",
                                         ".out.f05toxyz-" + me + "-1-2"};
  const std::vector<std::string> kept = {".out.f05toxyz-" + me + "-" + start + "-3",
                                         ".other.f05toxyz-" + nobody + "-1d2c3b4a-1",
                                         ".out.f05toxyz-notes", "out"};
  for (const auto& name : gone) f05test::write_file(dir.file(name), "copy\r\n");
  for (const auto& name : kept) f05test::write_file(dir.file(name), "kept\r\n");
  const platform::Replacement made = system.open_replacement(dir.file("out").c_str());
  ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
  EXPECT_EQ(system.finish_replacement(made.handle, false), 0);
  std::vector<std::string> left = kept;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(f05test::names_in(dir.path()), left);
}

// The folder of a replaced file is held until the move: no one can rename
// it (and put another in its place) meanwhile, and anyone can after.
TEST_F(SystemPlatform, ReplacementHoldsTheFolderUntilTheMove) {
  std::filesystem::create_directory(dir.file("sub"));
  const std::string name = dir.file("sub") + "\\out";
  f05test::write_file(name, "old contents\r\n");
  const platform::Replacement made = system.open_replacement(name.c_str());
  ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
  write_ok(made.handle, "new\r\n");
  EXPECT_FALSE(MoveFileExA(dir.file("sub").c_str(), dir.file("moved").c_str(), 0))
      << "the folder was moved away during the run";
  EXPECT_EQ(system.finish_replacement(made.handle, true), 0);
  EXPECT_EQ(f05test::read_file(name), "new\r\n");
  EXPECT_TRUE(MoveFileExA(dir.file("sub").c_str(), dir.file("moved").c_str(), 0))
      << "the folder is still held: " << GetLastError();
}

// A file with a second name is written in place (a move would part its
// names) and locked for the run: another handle, on either name, cannot
// take the lock until the run has finished with it.
TEST_F(SystemPlatform, FileWithTwoNamesIsWrittenInPlaceAndLockedForTheRun) {
  const std::string name = dir.file("out");
  const std::string second = dir.file("second");
  f05test::write_file(name, "old contents\r\n");
  ASSERT_TRUE(CreateHardLinkA(second.c_str(), name.c_str(), nullptr));
  const auto lock_is_free = [&] {
    HANDLE other = CreateFileA(second.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    const bool free = LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 MAXDWORD, MAXDWORD, &whole) != 0;
    CloseHandle(other);
    return free;
  };
  const platform::Replacement made = system.open_replacement(name.c_str());
  ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
  EXPECT_TRUE(made.in_place);
  EXPECT_FALSE(lock_is_free());
  EXPECT_EQ(system.set_length(made.handle, 0), 0);
  write_ok(made.handle, "new\r\n");
  EXPECT_EQ(system.finish_replacement(made.handle, true), 0);
  EXPECT_TRUE(lock_is_free());
  EXPECT_EQ(f05test::read_file(second), "new\r\n");
  EXPECT_EQ(f05test::names_in(dir.path()), (std::vector<std::string>{"out", "second"}));
}

// The access rules (DACL) of a file, as text; empty when unknown.
std::string access_rules(const std::string& name) {
  PSECURITY_DESCRIPTOR described = nullptr;
  if (GetNamedSecurityInfoA(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &described) != ERROR_SUCCESS)
    return {};
  char* text = nullptr;
  std::string rules;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          described, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    rules = text;
    LocalFree(text);
  }
  LocalFree(described);
  return rules;
}

// The user this process runs as, as text (S-1-5-...); empty when unknown.
std::string own_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  char buffer[256];
  DWORD size = 0;
  std::string sid;
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// A replaced file keeps its own access rules: here ones of its own that
// let only the system and its owner in, where a new file in the folder
// lets everyone read it.
TEST_F(SystemPlatform, ReplacementKeepsTheAccessRules) {
  const std::string name = dir.file("out");
  f05test::write_file(name, "old contents\r\n");
  const std::string sid = own_sid();
  ASSERT_FALSE(sid.empty());
  PSECURITY_DESCRIPTOR wanted = nullptr;
  const std::string text = "D:P(A;;FA;;;SY)(A;;FA;;;" + sid + ")";
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                                   &wanted, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL rules = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &rules, &defaulted));
  const DWORD set =
      SetNamedSecurityInfoA(const_cast<char*>(name.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, rules, nullptr);
  LocalFree(wanted);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  const std::string before = access_rules(name);
  f05test::write_file(dir.file("fresh"), "fresh\r\n");
  const std::string fresh = access_rules(dir.file("fresh"));
  // wine keeps no access rules of a file's own: there is nothing to see.
  if (before == fresh) GTEST_SKIP() << "this system keeps no access rules of a file's own";

  const platform::Replacement made = system.open_replacement(name.c_str());
  ASSERT_NE(made.handle, platform::kNoHandle) << system.describe(made.error);
  write_ok(made.handle, "new\r\n");
  EXPECT_EQ(system.finish_replacement(made.handle, true), 0);
  EXPECT_EQ(f05test::read_file(name), "new\r\n");
  EXPECT_EQ(access_rules(name), before);
}

TEST_F(SystemPlatform, ConsoleIsACharacterDevice) {
  const platform::Attributes attributes = system.attributes("CON");
  EXPECT_TRUE(attributes.exists);
  EXPECT_TRUE(attributes.character_device);
}

// The refusal has to show twice: in the attributes, before opening, and in the open itself. The
// file is read back at the end because a refused open for writing must leave its bytes alone.
TEST_F(SystemPlatform, ReadOnlyFileMayOnlyBeRead) {
  const std::string name = dir.file("kept");
  f05test::write_file(name, "kept\r\n");
  f05test::set_mode(name, 0444);
  const platform::Attributes attributes = system.attributes(name.c_str());
  EXPECT_TRUE(attributes.readable);
  EXPECT_FALSE(attributes.writable);
  EXPECT_EQ(system.open(name.c_str(), Access::write).handle, platform::kNoHandle);
  const Handle handle = open_ok(name, Access::read);
  EXPECT_EQ(system.close(handle), 0);
  EXPECT_EQ(f05test::read_file(name), "kept\r\n");
}

#else

// Letter case counts in a POSIX environment, so two variables can differ
// in it alone; the exact one wins. (The read-only cases need an
// unprivileged user and are in open_test.cpp.)
TEST_F(SystemPlatform, ExactNameWinsOverOneMatchingIgnoringCase) {
  // Both are asked for by their exact names, so whichever stands first in the environment, a
  // search that stops at the first match ignoring case gets one of the two wrong.
  set_variable("f05test_twice", "ignoring case");
  set_variable("F05TEST_TWICE", "exact");
  EXPECT_EQ(system.environment("F05TEST_TWICE"), "exact");
  EXPECT_EQ(system.environment("f05test_twice"), "ignoring case");
  unset_variable("f05test_twice");
  unset_variable("F05TEST_TWICE");
}

#endif

}  // namespace
