// The skip after a REWIND: it passes over the records before the last one
// taken without reading them only when reading them would give the same,
// and otherwise reads them again. On the in-memory platform, where a test
// can rewrite a file in place between the passes. And the marks of
// records that take one record again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "fault_injection.h"
#include "harness.h"
#include "memory_platform.h"
#include "recordio/records.h"

namespace {

using platform::testing::Call;
using platform::testing::Fault;
using recordio::Status;

// count numbered records of 80 bytes with CR LF, from first on.
std::string numbered(int first, int count, std::string_view text = "record") {
  std::string bytes;
  for (int i = first; i < first + count; ++i) {
    std::string line = std::string(text) + " " + std::to_string(i);
    bytes += line + std::string(78 - line.size(), '.') + "\r\n";
  }
  return bytes;
}

// Far more than the first block, and more than one larger read after it.
constexpr int kManyRecords = 3000;

struct Skip : ::testing::Test {
  Skip() { memory.add_file("F05", numbered(1, kManyRecords)); }

  // Reads the first count records, as the search for the block does.
  void first_pass(int count) {
    ASSERT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
    input = files.unit_connection(5);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(files.read_line(*input, true).ok());
  }
  std::string next_record() {
    EXPECT_TRUE(files.read_line(*input, false).ok());
    return std::string(files.record(*input).stored());
  }

  platform::MemoryPlatform memory;
  platform::testing::FaultInjection system{memory};
  recordio::RecordFiles files{system};
  recordio::Connection* input = nullptr;
};

std::string record_text(int n, std::string_view text = "record") {
  std::string line = std::string(text) + " " + std::to_string(n);
  return line + std::string(78 - line.size(), '.');
}

TEST_F(Skip, UnchangedFileIsPassedOverWithoutReading) {
  first_pass(2500);
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t reads = system.calls(Call::read);
  ASSERT_TRUE(files.skip_records(*input, 2499).ok());
  EXPECT_EQ(system.calls(Call::read), reads) << "the records before were read again";
  EXPECT_EQ(input->record_count, 2499);
  EXPECT_EQ(next_record(), record_text(2500));
  EXPECT_EQ(next_record(), record_text(2501));
  EXPECT_EQ(files.end_run(), 0);
}

TEST_F(Skip, FileRewrittenInPlaceIsReadAgain) {
  first_pass(2500);
  // The same size, other bytes: only the modification time tells. A first
  // record twice as long puts every later record 80 bytes on, so landing
  // where the first pass saw record 2500 would give record 2499.
  memory.rewrite_file("F05",
                      std::string(158, '#') + "\r\n" + numbered(2, kManyRecords - 2, "rewrit"));
  ASSERT_EQ(memory.file("F05")->bytes.size(), 80u * kManyRecords);
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t reads = system.calls(Call::read);
  ASSERT_TRUE(files.skip_records(*input, 2499).ok());
  EXPECT_GT(system.calls(Call::read), reads);
  EXPECT_EQ(next_record(), record_text(2500, "rewrit"));
  EXPECT_EQ(files.end_run(), 0);
}

TEST_F(Skip, FileRewrittenBeforeTheFirstReadIsThePassesOwn) {
  // A change before the first pass reads anything is what that pass
  // read: the shortcut holds.
  ASSERT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
  input = files.unit_connection(5);
  memory.rewrite_file("F05", numbered(1, kManyRecords, "rewrit"));
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(files.read_line(*input, true).ok());
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t reads = system.calls(Call::read);
  ASSERT_TRUE(files.skip_records(*input, 2499).ok());
  EXPECT_EQ(system.calls(Call::read), reads);
  EXPECT_EQ(next_record(), record_text(2500, "rewrit"));
}

TEST_F(Skip, OtherCountsAreRead) {
  first_pass(2500);
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t reads = system.calls(Call::read);
  ASSERT_TRUE(files.skip_records(*input, 1000).ok());
  EXPECT_GT(system.calls(Call::read), reads);
  EXPECT_EQ(next_record(), record_text(1001));
}

TEST_F(Skip, AfterTheEndOfTheFileLandsOnTheLastRecord) {
  // The search that finds nothing leaves the count of all records less one.
  first_pass(kManyRecords);
  ASSERT_EQ(files.read_line(*input, true), Status::end_of_file());
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t reads = system.calls(Call::read);
  ASSERT_TRUE(files.skip_records(*input, kManyRecords - 1).ok());
  EXPECT_EQ(system.calls(Call::read), reads);
  EXPECT_EQ(next_record(), record_text(kManyRecords));
  EXPECT_EQ(files.read_line(*input, true), Status::end_of_file()) << "the end after the same count";
  EXPECT_EQ(system.calls(Call::read), reads + 1) << "only the last record's block was read";
}

TEST_F(Skip, RecordsInTheKeptBufferNeedNoSystemCall) {
  memory.add_file("F05", numbered(1, 100));  // one block
  first_pass(50);
  // The buffer holds what the first pass read; reading the records again
  // would take them from there too.
  memory.rewrite_file("F05", numbered(1, 100, "rewrit"));
  ASSERT_TRUE(files.rewind_unit(5).ok());
  const std::uint64_t calls = system.calls();
  ASSERT_TRUE(files.skip_records(*input, 49).ok());
  EXPECT_EQ(system.calls(), calls);
  EXPECT_EQ(next_record(), record_text(50));
}

TEST_F(Skip, RefusedPositioningIsIO09) {
  first_pass(2500);
  ASSERT_TRUE(files.rewind_unit(5).ok());
  system.fail(Call::seek, 2, Fault::refused(EIO));  // the first was the rewind's
  EXPECT_TRUE(files.skip_records(*input, 2499).ended());
  EXPECT_TRUE(system.fault_hit());
  const std::string& console = memory.console();
  EXPECT_EQ(console.rfind("*ERR* IO-09 ", 0), 0u) << console;
  EXPECT_NE(console.find("positioning F05: " + std::string(memory.describe(EIO))),
            std::string::npos)
      << console;
  EXPECT_EQ(files.console().exit_status(), 2);
}

}  // namespace

namespace {

// The same two routes on real files.
TEST(SkipRealFile, UnchangedFileIsPassedOverAndARewrittenOneReadAgain) {
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten" : "unchanged");
    recordio_test::Harness h;
    h.write("F05", numbered(1, kManyRecords));
    recordio::Connection* input = h.open_input("F05");
    ASSERT_NE(input, nullptr);
    for (int i = 0; i < 2500; ++i) ASSERT_TRUE(h.files.read_line(*input, true).ok());
    // The same file (its name keeps its inode), one record longer at the
    // top: a new size whatever the clock's grain.
    if (rewrite) h.write("F05", record_text(0, "inserted") + "\r\n" + numbered(1, kManyRecords));
    ASSERT_TRUE(h.files.rewind_unit(5).ok());
    const std::uint64_t reads = h.system.calls(Call::read);
    ASSERT_TRUE(h.files.skip_records(*input, 2499).ok());
    EXPECT_EQ(h.system.calls(Call::read) > reads, rewrite);
    ASSERT_TRUE(h.files.read_line(*input, false).ok());
    EXPECT_EQ(h.files.record(*input).stored(), record_text(rewrite ? 2499 : 2500));
    EXPECT_EQ(h.files.end_run(), 0);
  }
}

// Marks of records: a record read earlier is taken again with its record
// count, from the buffer when it still holds it and by one positioning
// otherwise, also after the end of the file was met; reading goes on from
// there to the same end.
struct MarkCase {
  int marked;   // the record marked
  int read_on;  // records read after it before the return; -1: to the end
};

class Mark : public Skip, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Mark, ReturnGivesTheMarkedRecordAgain) {
  const MarkCase c = GetParam();
  first_pass(c.marked);
  const recordio::RecordFiles::RecordMark mark = files.mark_record(*input);
  ASSERT_TRUE(mark.known);
  EXPECT_EQ(mark.record_count, c.marked);
  if (c.read_on >= 0) {
    for (int i = 0; i < c.read_on; ++i) ASSERT_TRUE(files.read_line(*input, true).ok());
  } else {
    while (files.read_line(*input, true).ok()) {
    }
    ASSERT_TRUE(input->end_of_file);
  }
  ASSERT_TRUE(files.return_to_record(*input, mark).ok());
  EXPECT_EQ(input->record_count, c.marked - 1);
  EXPECT_FALSE(input->end_of_file);
  EXPECT_EQ(next_record(), record_text(c.marked));
  int more = 0;
  while (files.read_line(*input, true).ok()) ++more;
  EXPECT_EQ(more, kManyRecords - c.marked);
  EXPECT_EQ(input->record_count, kManyRecords + 1);
  EXPECT_EQ(files.end_run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, Mark,
                         ::testing::Values(MarkCase{1, 0}, MarkCase{3, 5}, MarkCase{200, 10},
                                           MarkCase{5, -1}, MarkCase{kManyRecords - 1, -1}));

// A return within the buffer asks nothing of the system; a refused
// positioning and a mark of no record end the run with a diagnostic.
TEST_F(Skip, MarkInTheBufferFarMarkRefusedAndNoMark) {
  first_pass(4);
  const recordio::RecordFiles::RecordMark near = files.mark_record(*input);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(files.read_line(*input, true).ok());
  const std::uint64_t seeks = system.calls(Call::seek);
  ASSERT_TRUE(files.return_to_record(*input, near).ok());
  EXPECT_EQ(system.calls(Call::seek), seeks);
  EXPECT_EQ(next_record(), record_text(4));

  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(files.read_line(*input, true).ok());
  system.fail(Call::seek, system.calls(Call::seek) + 1, Fault::refused(EIO));
  EXPECT_TRUE(files.return_to_record(*input, near).ended());
  EXPECT_EQ(files.console().exit_status(), 2);
}

TEST_F(Skip, MarkOfNoRecordIsRefused) {
  ASSERT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
  input = files.unit_connection(5);
  EXPECT_FALSE(files.mark_record(*input).known);
  EXPECT_TRUE(files.return_to_record(*input, files.mark_record(*input)).ended());
  EXPECT_EQ(files.console().exit_status(), 2);
}

}  // namespace
