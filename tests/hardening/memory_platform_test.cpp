// The in-memory platform must behave as a POSIX system does for an
// unprivileged process, or the fault matrix and the fuzzer test a fiction.
#include "memory_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using platform::Access;
using platform::Handle;
using platform::MemoryFile;
using platform::MemoryPlatform;

// Reads from the handle's present position until a read returns a count of zero, so a seek made
// beforehand decides where the text starts. With chunks of 7, the 13 bytes of "first\nsecond\n"
// need more than one read. A failed read is recorded and does not stop the loop by itself; a count
// of zero does. A chunk of zero would end at once with an empty string.
std::string read_all(MemoryPlatform& system, Handle handle, std::size_t chunk = 7) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    auto got = system.read(handle, buffer.data(), buffer.size());
    EXPECT_EQ(got.error, 0);
    if (got.count == 0) return out;
    out.append(buffer.data(), got.count);
  }
}

// EXPECT is used because ASSERT can't return from a function that gives back a value; after a
// failed open the test goes on with whatever handle came back. Closing the handle is left to the
// caller.
Handle open_ok(MemoryPlatform& system, const char* name, Access access) {
  auto opened = system.open(name, access);
  EXPECT_EQ(opened.error, 0) << name;
  return opened.handle;
}

TEST(MemoryPlatformFiles, ReadGivesBytesThenZeroAtEnd) {
  MemoryPlatform system;
  system.add_file("F05", "first\nsecond\n");
  Handle h = open_ok(system, "F05", Access::read);
  EXPECT_EQ(read_all(system, h), "first\nsecond\n");
  char byte;
  // End of file must hold on a repeated read, and it is told by a count of zero with no error, not
  // by an error code.
  auto again = system.read(h, &byte, 1);
  EXPECT_EQ(again.count, 0u);
  EXPECT_EQ(again.error, 0);
}

TEST(MemoryPlatformFiles, WriteAtPositionOverwritesAndExtends) {
  MemoryPlatform system;
  system.add_file("out", "abcdef");
  Handle h = open_ok(system, "out", Access::read_write);
  // Position 4 of six bytes: "XY" replaces "ef" and "Z" lands past the old end, so one write both
  // overwrites and extends.
  ASSERT_EQ(system.seek(h, 4), 0);
  auto put = system.write(h, "XYZ", 3);
  EXPECT_EQ(put.count, 3u);
  EXPECT_EQ(put.error, 0);
  EXPECT_EQ(system.contents("out"), "abcdXYZ");
}

TEST(MemoryPlatformFiles, SeekPastEndThenWriteLeavesZeros) {
  MemoryPlatform system;
  system.add_file("out", "ab");
  Handle h = open_ok(system, "out", Access::write);
  // Two bytes are there and the write goes to position 5, so positions 2 to 4 are the gap that
  // must read as zeros.
  ASSERT_EQ(system.seek(h, 5), 0);
  ASSERT_EQ(system.write(h, "c", 1).count, 1u);
  // The length 6 is given because a string built from the literal alone would stop at the first
  // zero byte.
  EXPECT_EQ(system.contents("out"), std::string("ab\0\0\0c", 6));
}

TEST(MemoryPlatformFiles, SetLengthCutsAndExtendsWithZeros) {
  MemoryPlatform system;
  system.add_file("out", "abcdef");
  Handle h = open_ok(system, "out", Access::read_write);
  ASSERT_EQ(system.set_length(h, 2), 0);
  EXPECT_EQ(system.contents("out"), "ab");
  // Growing again after the cut must bring zeros, not the old "cd" from before it.
  ASSERT_EQ(system.set_length(h, 4), 0);
  EXPECT_EQ(system.contents("out"), std::string("ab\0\0", 4));
}

TEST(MemoryPlatformFiles, SetLengthNeedsAHandleOpenForWriting) {
  MemoryPlatform system;
  system.add_file("in", "abc");
  Handle h = open_ok(system, "in", Access::read);
  // The wrong direction gives EINVAL here, while a write through a read handle gives EBADF, as
  // DirectionIsEnforced checks.
  EXPECT_EQ(system.set_length(h, 0), EINVAL);
  EXPECT_EQ(system.contents("in"), "abc");
}

TEST(MemoryPlatformFiles, OpenNeverTruncatesAndCreatesWhenAbsent) {
  MemoryPlatform system;
  system.add_file("old", "kept");
  Handle h = open_ok(system, "old", Access::write);
  // Checked while the handle is still open and before any write, so the open alone is what left
  // the bytes as they were.
  EXPECT_EQ(system.contents("old"), "kept");
  EXPECT_EQ(system.close(h), 0);
  EXPECT_FALSE(system.attributes("new").exists);
  open_ok(system, "new", Access::read_write);
  EXPECT_EQ(system.contents("new"), "");
  auto attributes = system.attributes("new");
  EXPECT_TRUE(attributes.exists && attributes.readable && attributes.writable);
  EXPECT_FALSE(attributes.character_device);
}

// One refused open: the file placed in the platform, the access asked for and the errno value
// expected. The name only labels a failure.
struct RefusedOpen {
  const char* name;
  MemoryFile file;
  Access access;
  int error;
};

TEST(MemoryPlatformFiles, RefusedOpensGiveTheSystemsReason) {
  MemoryFile unreadable;
  unreadable.readable = false;
  MemoryFile read_only;
  read_only.writable = false;
  MemoryFile directory;
  directory.kind = MemoryFile::Kind::directory;
  // Asking for both directions is refused when just one is denied, as UnreadableForBoth shows. A
  // directory gives EISDIR instead of EACCES, and only when writing is asked; the next test opens
  // one for reading.
  const RefusedOpen cases[] = {
      {"UnreadableForReading", unreadable, Access::read, EACCES},
      {"UnreadableForBoth", unreadable, Access::read_write, EACCES},
      {"ReadOnlyForWriting", read_only, Access::write, EACCES},
      {"DirectoryForWriting", directory, Access::read_write, EISDIR},
      {"GeneratedForWriting", MemoryFile::generated_file("", "\n", 3), Access::write, EACCES},
  };
  for (const auto& c : cases) {
    // A new platform for each row, so the open count below speaks of this row's open alone.
    MemoryPlatform system;
    system.add_file("f", c.file);
    auto opened = system.open("f", c.access);
    EXPECT_EQ(opened.handle, platform::kNoHandle) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
    EXPECT_EQ(system.open_count(), 0u) << c.name;
  }
  MemoryPlatform system;
  EXPECT_EQ(system.open("absent", Access::read).error, ENOENT);
  // An absent name is created when opened for writing, but an empty name is refused even then.
  EXPECT_EQ(system.open("", Access::write).error, ENOENT);
  // The failed open for reading must not have left a file behind.
  EXPECT_FALSE(system.file("absent"));
}

TEST(MemoryPlatformFiles, DirectoryOpensForReadingButReadsFail) {
  MemoryPlatform system;
  MemoryFile directory;
  directory.kind = MemoryFile::Kind::directory;
  system.add_file("F05", directory);
  Handle h = open_ok(system, "F05", Access::read);
  char byte;
  // The open succeeds, so a caller learns that this is a directory only from the read's error or
  // from the file's state.
  EXPECT_EQ(system.read(h, &byte, 1).error, EISDIR);
}

TEST(MemoryPlatformFiles, CapacityGivesAShortWriteThenTheError) {
  MemoryPlatform system;
  MemoryFile limited;
  // Room for five bytes: "abc" takes three, then "defg" fits only "de". That second write reports
  // a count of 2 and the error together, so a caller must count the bytes written even when an
  // error is set.
  limited.capacity = 5;
  limited.full_error = EFBIG;
  system.add_file("out", limited);
  Handle h = open_ok(system, "out", Access::write);
  auto first = system.write(h, "abc", 3);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(first.error, 0);
  auto second = system.write(h, "defg", 4);
  EXPECT_EQ(second.count, 2u);
  EXPECT_EQ(second.error, EFBIG);
  auto third = system.write(h, "h", 1);
  EXPECT_EQ(third.count, 0u);
  EXPECT_EQ(third.error, EFBIG);
  EXPECT_EQ(system.contents("out"), "abcde");
  // One byte over the capacity; lengthening the file meets the same limit and the same error as
  // writing.
  EXPECT_EQ(system.set_length(h, 6), EFBIG);
}

TEST(MemoryPlatformDevices, NullDeviceSwallowsWritesAndReadsAsEmpty) {
  MemoryPlatform system;
  MemoryFile null;
  null.kind = MemoryFile::Kind::null_device;
  system.add_file("/dev/null", null);
  EXPECT_TRUE(system.attributes("/dev/null").character_device);
  Handle h = open_ok(system, "/dev/null", Access::read_write);
  EXPECT_TRUE(system.is_character_device(h));
  EXPECT_EQ(system.write(h, "abc", 3).count, 3u);
  EXPECT_EQ(read_all(system, h), "");
  // EINVAL although the handle is open for writing: a device has no length to set.
  EXPECT_EQ(system.set_length(h, 0), EINVAL);
  EXPECT_EQ(system.contents("/dev/null"), "");
}

TEST(MemoryPlatformDevices, FullDeviceRefusesEveryWrite) {
  MemoryPlatform system;
  MemoryFile full;
  full.kind = MemoryFile::Kind::full_device;
  system.add_file("/dev/full", full);
  Handle h = open_ok(system, "/dev/full", Access::write);
  // The open goes through and the refusal comes with the first write, with nothing counted as
  // written.
  auto put = system.write(h, "abc", 3);
  EXPECT_EQ(put.count, 0u);
  EXPECT_EQ(put.error, ENOSPC);
}

TEST(MemoryPlatformDevices, FifoIsConsumedAndCannotBePositioned) {
  MemoryPlatform system;
  MemoryFile fifo;
  fifo.kind = MemoryFile::Kind::fifo;
  fifo.bytes = "line\n";
  system.add_file("pipe", fifo);
  EXPECT_FALSE(system.attributes("pipe").character_device);
  Handle h = open_ok(system, "pipe", Access::read);
  EXPECT_EQ(system.seek(h, 0), ESPIPE);
  EXPECT_EQ(read_all(system, h), "line\n");
  // A regular file would read from its start through a second handle; here the first reader has
  // taken the bytes, so nothing is left.
  Handle again = open_ok(system, "pipe", Access::read);
  EXPECT_EQ(read_all(system, again), "");
}

TEST(MemoryPlatformGenerated, ReadsAsTheMaterialisedBytesInAnyChunks) {
  const MemoryFile file = MemoryFile::generated_file("head\r\n", "ab\n", 1000, "tail");
  std::string expected = "head\r\n";
  for (int i = 0; i < 1000; ++i) expected += "ab\n";
  expected += "tail";
  // The length is worked out from the parts, 6 + 1000 * 3 + 4 = 3010, and must agree with the text
  // the trials below are compared with.
  ASSERT_EQ(file.length(), expected.size());

  // A fixed seed gives the same trials on each run, so a reported trial number can be repeated.
  std::mt19937 random(12345);
  for (int trial = 0; trial < 50; ++trial) {
    MemoryPlatform system;
    system.add_file("big", file);
    Handle h = open_ok(system, "big", Access::read);
    // From 0 to 3009, so a trial may start in the head, inside a pattern or in the tail, and at
    // least one byte remains to be read.
    std::uint64_t start = random() % expected.size();
    ASSERT_EQ(system.seek(h, start), 0);
    std::string got;
    std::string buffer(1 + random() % 40, '\0');
    for (;;) {
      // The 1 + keeps the request above zero; a read of no bytes would return a count of zero and
      // pass for the end of the file.
      auto part = system.read(h, buffer.data(), 1 + random() % buffer.size());
      ASSERT_EQ(part.error, 0);
      if (part.count == 0) break;
      got.append(buffer.data(), part.count);
    }
    EXPECT_EQ(got, expected.substr(static_cast<std::size_t>(start))) << "trial " << trial;
  }
}

TEST(MemoryPlatformGenerated, HugeFileCostsNoMemory) {
  MemoryPlatform system;
  // Three more than 32 bits can count: a count or position cut to 32 bits would turn 4294967299
  // into 3.
  const std::uint64_t lines = (std::uint64_t{1} << 32) + 3;
  system.add_file("big", MemoryFile::generated_file("", "\n", lines, "end"));
  EXPECT_EQ(system.file("big")->length(), lines + 3);
  EXPECT_TRUE(system.file("big")->bytes.empty());
  Handle h = open_ok(system, "big", Access::read);
  // Starts at the last newline, so a single read must cross from the repeated pattern into the
  // tail: one byte and "end" make four, though eight are asked for.
  ASSERT_EQ(system.seek(h, lines - 1), 0);
  char buffer[8] = {};
  auto got = system.read(h, buffer, sizeof buffer);
  EXPECT_EQ(got.count, 4u);
  EXPECT_EQ(std::string(buffer, got.count), "\nend");
}

TEST(MemoryPlatformHandles, AreNeverReusedAndStaleOnesGiveEBADF) {
  MemoryPlatform system;
  system.add_file("a", "x");
  Handle first = open_ok(system, "a", Access::read);
  EXPECT_EQ(system.open_names(), std::vector<std::string>{"a"});
  EXPECT_EQ(system.close(first), 0);
  Handle second = open_ok(system, "a", Access::read);
  // Were the number given out again, the stale handle would reach the second open file and the
  // EBADF checks below would fail.
  EXPECT_NE(first, second);
  char byte;
  EXPECT_EQ(system.read(first, &byte, 1).error, EBADF);
  EXPECT_EQ(system.write(first, "y", 1).error, EBADF);
  EXPECT_EQ(system.seek(first, 0), EBADF);
  EXPECT_EQ(system.set_length(first, 0), EBADF);
  EXPECT_EQ(system.close(first), EBADF);
  // Closing the stale handle a second time must leave the second handle open.
  EXPECT_EQ(system.open_count(), 1u);
}

TEST(MemoryPlatformHandles, DirectionIsEnforced) {
  MemoryPlatform system;
  system.add_file("a", "x");
  // Both handles are on one file that allows reading and writing, so the refusals come from the
  // access each was opened with.
  Handle reader = open_ok(system, "a", Access::read);
  Handle writer = open_ok(system, "a", Access::write);
  char byte;
  EXPECT_EQ(system.write(reader, "y", 1).error, EBADF);
  EXPECT_EQ(system.read(writer, &byte, 1).error, EBADF);
  EXPECT_EQ(system.contents("a"), "x");
}

TEST(MemoryPlatformConsole, StandardOutputIsCapturedAndNeverAPositionedFile) {
  MemoryPlatform system;
  Handle out = system.standard_output();
  EXPECT_FALSE(system.is_character_device(out));
  EXPECT_EQ(system.write(out, "one\r\n", 5).count, 5u);
  EXPECT_EQ(system.seek(out, 0), ESPIPE);
  // The refused seek must not disturb the stream: this write still goes after the first.
  EXPECT_EQ(system.write(out, "two\r\n", 5).count, 5u);
  EXPECT_EQ(system.console(), "one\r\ntwo\r\n");
  // The standard streams are not counted as open files, so the count can show handles left open by
  // the code under test.
  EXPECT_EQ(system.open_count(), 0u);
  EXPECT_FALSE(system.standard_output_closed());
}

// The three streams and a file are four files: a check of one file under
// two names must never find the streams alike.
TEST(MemoryPlatformConsole, StandardStreamsAreFilesOfTheirOwn) {
  MemoryPlatform system;
  system.add_file("F05", "x\n");
  const Handle file = system.open("F05", platform::Access::read).handle;
  const platform::FileIdentity identities[] = {system.file_state(system.standard_input()).identity,
                                               system.file_state(system.standard_output()).identity,
                                               system.file_state(system.standard_error()).identity,
                                               system.file_state(file).identity};
  // Compares each pair once, six in all for the four identities.
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j)
      EXPECT_FALSE(identities[i] == identities[j]) << i << " " << j;
  }
  EXPECT_EQ(system.close(file), 0);
}

// A directory as standard input says so, as one named does.
TEST(MemoryPlatformConsole, StandardInputMayBeADirectory) {
  MemoryPlatform system;
  // Changing the kind in place is enough; the state is read from the stream's file when asked, and
  // standard output keeps its own kind.
  system.standard_input_file().kind = platform::MemoryFile::Kind::directory;
  EXPECT_TRUE(system.file_state(system.standard_input()).directory);
  EXPECT_FALSE(system.file_state(system.standard_output()).directory);
}

TEST(MemoryPlatformConsole, StandardOutputCanBeATerminalOrFull) {
  MemoryPlatform terminal;
  terminal.standard_output_file().kind = MemoryFile::Kind::terminal;
  EXPECT_TRUE(terminal.is_character_device(terminal.standard_output()));
  // A terminal is a character device like the null device, yet what is written to it is kept and
  // shows up in the console.
  EXPECT_EQ(terminal.write(terminal.standard_output(), "x", 1).count, 1u);
  EXPECT_EQ(terminal.console(), "x");

  MemoryPlatform full;
  full.standard_output_file().kind = MemoryFile::Kind::full_device;
  EXPECT_EQ(full.write(full.standard_output(), "x", 1).error, ENOSPC);
  EXPECT_EQ(full.console(), "");
}

// The variables are a list because their order matters when several names differ only in letter
// case. An expected nullopt means not found, which is not the same as an empty value.
struct EnvironmentCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> variables;
  const char* asked;
  std::optional<std::string> expected;
};

TEST(MemoryPlatformEnvironment, LetterCaseIgnoredExactMatchWins) {
  // In FirstCaseMatchWins neither longer name is spelled exactly as asked, so the one set first
  // gives "a". NoMatch holds a longer and a shorter name: the whole name has to match, not a
  // prefix.
  const EnvironmentCase cases[] = {
      {"Exact", {{"F05", "a"}}, "F05", "a"},
      {"OtherCase", {{"f05", "a"}}, "F05", "a"},
      {"ExactWinsOverEarlierCaseMatch", {{"f05", "a"}, {"F05", "b"}}, "F05", "b"},
      {"FirstCaseMatchWins",
       {{"F05", "x"}, {"f05QUELT.xyz", "a"}, {"F05QUELT.XYZ", "b"}},
       "F05quelt.xyz",
       "a"},
      {"EmptyValueKept", {{"F05quelt.XYZ", ""}}, "F05quelt.xyz", ""},
      {"NoMatch", {{"F055", "a"}, {"F0", "b"}}, "F05", std::nullopt},
  };
  for (const auto& c : cases) {
    MemoryPlatform system;
    for (const auto& [name, value] : c.variables) system.set_environment(name, value);
    auto found = system.environment(c.asked);
    // Presence is compared first and ends the test on a mismatch, so the expected value below is
    // read only when there is one.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(std::string(*found), *c.expected) << c.name;
    }
  }
}

TEST(MemoryPlatformEnvironment, DescribeGivesTheSystemsWords) {
  MemoryPlatform system;
  // Compared with the C library's own text at run time, since the wording differs between systems.
  EXPECT_EQ(system.describe(ENOSPC), std::string(std::strerror(ENOSPC)));
  EXPECT_EQ(system.describe(EIO), std::string(std::strerror(EIO)));
}

}  // namespace
