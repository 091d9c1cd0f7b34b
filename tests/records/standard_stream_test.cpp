// Units on the standard streams, and inputs that cannot be repositioned:
// copied whole to a temporary file first, so that REWIND sees the same
// bytes again; a failed copy is one IO-09 diagnostic.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "fault_injection.h"
#include "memory_platform.h"
#include "record_helpers.h"
#include "recordio/records.h"

namespace recordio_test {
namespace {

using platform::MemoryFile;
using platform::MemoryPlatform;
using platform::testing::Call;
using platform::testing::Fault;
using platform::testing::FaultInjection;
using recordio::RecordFiles;

// More than one block, so the buffer cannot stand in for the copy.
std::string many_lines() {
  // 3000 lines come to 28,890 bytes: six bytes of "line " and LF on each, and 10 + 180 + 2700 +
  // 8000 digits. The ShortWrite case below needs a second write during the copy, so the text must
  // not shrink to what a single write takes.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The unit's records to the end, each followed by LF.
std::string read_all(RecordFiles& files, int unit) {
  std::string text;
  // The unit must be connected, since its connection is dereferenced unchecked. Each record gets
  // an LF whatever ended it in the input, so the result equals the input only where every line
  // there ends in a plain LF, as in many_lines().
  for (const std::string& record : f05test::read_all(files, *files.unit_connection(unit)))
    text += record + "\n";
  return text;
}

TEST(StandardInput, PipeIsCopiedAndReadTwice) {
  MemoryPlatform memory;
  memory.standard_input_file().bytes = many_lines();
  // No fault is set here; the wrapper serves to list the handles still open at the end.
  FaultInjection system(memory);
  {
    RecordFiles files(system);
    ASSERT_TRUE(files.open_standard_unit(5, recordio::StandardStream::input).ok());
    ASSERT_TRUE(files.copy_if_not_repositionable(5).ok());
    EXPECT_EQ(read_all(files, 5), many_lines());
    ASSERT_TRUE(files.rewind_unit(5).ok());
    // The first pass used up the standard input, so these bytes can only come from the temporary
    // file.
    EXPECT_EQ(read_all(files, 5), many_lines());
    EXPECT_EQ(files.end_run(), 0);
  }
  // One temporary file serves both passes: the rewind goes back in the copy and makes no second
  // one.
  EXPECT_EQ(memory.temporaries_made(), 1u);
  EXPECT_TRUE(system.open_handles().empty()) << "the copy was not closed";
  EXPECT_EQ(memory.console(), "");
}

TEST(StandardInput, NamedFifoIsCopiedToo) {
  MemoryPlatform memory;
  MemoryFile fifo;
  // The kind is what sets this file apart from the one in RegularFileIsReadInPlace, which is
  // opened the same way, by name.
  fifo.kind = MemoryFile::Kind::fifo;
  fifo.bytes = many_lines();
  memory.add_file("pipe", fifo);
  RecordFiles files(memory);
  ASSERT_TRUE(files.open_unit(5, "pipe", recordio::OpenStatus::old).ok());
  ASSERT_TRUE(files.copy_if_not_repositionable(5).ok());
  EXPECT_EQ(read_all(files, 5), many_lines());
  ASSERT_TRUE(files.rewind_unit(5).ok());
  EXPECT_EQ(read_all(files, 5), many_lines());
  EXPECT_EQ(memory.temporaries_made(), 1u);
}

TEST(StandardInput, RegularFileIsReadInPlace) {
  MemoryPlatform memory;
  memory.add_file("F05", many_lines());
  RecordFiles files(memory);
  ASSERT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
  ASSERT_TRUE(files.copy_if_not_repositionable(5).ok());
  // The copy call succeeds without making a file, so callers can make it for any input.
  EXPECT_EQ(memory.temporaries_made(), 0u);
  EXPECT_EQ(read_all(files, 5), many_lines());
}

// One failure during the copy: the nth call of that kind, counted from 1, meets the fault. The
// diagnostic is given without its CR LF, which the test adds.
struct CopyFault {
  const char* name;
  Call call;
  std::uint64_t nth;
  Fault fault;
  const char* diagnostic;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CopyFault; without it a failing case would be printed as raw bytes.
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

class InterruptedCopy : public ::testing::TestWithParam<CopyFault> {};

TEST_P(InterruptedCopy, IsOneDiagnosticAndClosesEverything) {
  const CopyFault& c = GetParam();
  MemoryPlatform memory;
  memory.standard_input_file().bytes = many_lines();
  FaultInjection system(memory);
  // Set before the unit is opened, so the count takes in every call from the start. Opening the
  // unit must still succeed, which means that the first open counted is the temporary file's.
  system.fail(c.call, c.nth, c.fault);
  {
    RecordFiles files(system);
    ASSERT_TRUE(files.open_standard_unit(5, recordio::StandardStream::input).ok());
    EXPECT_TRUE(files.copy_if_not_repositionable(5).ended());
    EXPECT_EQ(files.end_run(), 2);
  }
  EXPECT_TRUE(system.fault_hit());
  // The whole console is compared, so a second message, from end_run() for instance, would fail
  // the test.
  EXPECT_EQ(memory.console(), std::string(c.diagnostic) + "\r\n");
  EXPECT_TRUE(system.open_handles().empty());
}

// A refused read names standard input, while the other faults name the copy. Only the short write
// comes without an error number, and its reason reads "disk full". The test never rewinds the
// unit, so the first seek is one the copy makes itself.
INSTANTIATE_TEST_SUITE_P(
    Copy, InterruptedCopy,
    ::testing::Values(
        CopyFault{"NoTemporaryFile", Call::open, 1, Fault::refused(EACCES),
                  "*ERR* IO-09 file operation failed: copying standard input to a temporary file "
                  "in /tmp: "
                  "Permission denied"},
        CopyFault{"ReadRefused", Call::read, 2, Fault::refused(EIO),
                  "*ERR* IO-09 file operation failed: reading standard input: Input/output error"},
        CopyFault{"TemporaryDirectoryFull", Call::write, 1, Fault::refused(ENOSPC),
                  "*ERR* IO-09 file operation failed: copying standard input to a temporary file "
                  "in /tmp: "
                  "No space left on device"},
        CopyFault{"ShortWrite", Call::write, 2, Fault::short_write(),
                  "*ERR* IO-09 file operation failed: copying standard input to a temporary file "
                  "in /tmp: "
                  "disk full"},
        CopyFault{"CopyNotRewound", Call::seek, 1, Fault::refused(EIO),
                  "*ERR* IO-09 file operation failed: copying standard input to a temporary file "
                  "in /tmp: "
                  "Input/output error"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Standard output as a unit: never cut, records as they come; the console
// moved to standard error. (The capture is written from its start, as a
// file opened without truncation: what lies behind the records shows that
// nothing was cut.)
TEST(StandardOutput, UnitIsNeverCutAndTheConsoleMoves) {
  MemoryPlatform memory;
  // Eleven bytes, of which "one" with its CR LF covers the first five, 01234, and leaves 56789 and
  // the LF.
  memory.standard_output_file().bytes = "0123456789\n";
  {
    RecordFiles files(memory);
    files.console().console_to_standard_error();
    ASSERT_TRUE(files.open_standard_unit(7, recordio::StandardStream::output).ok());
    recordio::Connection& out = *files.unit_connection(7);
    ASSERT_TRUE(files.write_record(out, "one").ok());
    EXPECT_EQ(memory.console(), "one\r\n56789\n") << "not written at once, or cut";
    ASSERT_TRUE(files.write_record(*files.console().output(), "a report").ok());
    files.console().write_diagnostic(recordio::Group::io, recordio::kChannelFailed, "why");
    // The status is 2 because of the diagnostic just written; every write before it succeeded.
    EXPECT_EQ(files.end_run(), 2);
  }
  EXPECT_EQ(memory.console(), "one\r\n56789\n");
  EXPECT_EQ(memory.error_console(), "a report\r\n*ERR* IO-09 file operation failed: why\r\n");
}

TEST(RecordEnd, LineFeedOnlyWhenChosen) {
  MemoryPlatform memory;
  RecordFiles files(memory);
  ASSERT_TRUE(files.open_unit(7, "out", recordio::OpenStatus::unknown).ok());
  ASSERT_TRUE(files.write_record(*files.unit_connection(7), "crlf").ok());
  // The choice holds from the next record on; the one already written keeps its CR LF.
  files.set_record_end(7, recordio::RecordEnd::lf);
  ASSERT_TRUE(files.write_record(*files.unit_connection(7), "lf").ok());
  // An empty record still gets its end, hence the second LF in a row.
  ASSERT_TRUE(files.write_record(*files.unit_connection(7), "").ok());
  EXPECT_EQ(files.end_run(), 0);
  EXPECT_EQ(memory.contents("out"), "crlf\r\nlf\n\n");
}

// Naming::as_given: a variable named like the file changes nothing.
TEST(Naming, AsGivenIgnoresTheEnvironment) {
  MemoryPlatform memory;
  memory.add_file("F05", "the named one\n");
  memory.add_file("other", "the variable's\n");
  // Both files exist, so a wrong choice shows in the text read and not as a failed open.
  memory.set_environment("F05", "other");
  RecordFiles files(memory);
  ASSERT_TRUE(
      files.open_unit(5, "F05", recordio::OpenStatus::old, recordio::Naming::as_given).ok());
  EXPECT_EQ(read_all(files, 5), "the named one\n");
  // Without the naming argument the same name goes through the variable and reaches the other
  // file, while unit 5 stays connected to the first.
  ASSERT_TRUE(files.open_unit(6, "F05", recordio::OpenStatus::old).ok());
  EXPECT_EQ(read_all(files, 6), "the variable's\n");
}

}  // namespace
}  // namespace recordio_test
