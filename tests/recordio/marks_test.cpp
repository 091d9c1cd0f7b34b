// Marks of records: a record read earlier is taken again, with its record
// count, from the buffer when it still holds it and by one positioning
// otherwise, also after the end of the file was met. On the in-memory
// platform behind the fault-injecting double.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fault_injection.h"
#include "memory_platform.h"
#include "recordio/records.h"

namespace {

using platform::testing::Call;
using platform::testing::Fault;

std::string record_text(int n) {
  const std::string line = "record " + std::to_string(n);
  return line + std::string(78 - line.size(), '.');
}

// count numbered records of 80 bytes with CR LF.
std::string numbered(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += record_text(i) + "\r\n";
  return bytes;
}

// An input of numbered records on the in-memory platform.
struct Reader {
  void open(int records) {
    memory.add_file("F05", numbered(records));
    ASSERT_TRUE(files.open_unit(5, "F05", "old", "sequential", "formatted").ok());
    input = files.unit_connection(5);
  }
  void read(int count) {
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

// The mark and the return, near (in the buffer) and far (past many
// buffers, after the end of the file), give the record and its count again,
// and reading goes on from there to the same end.
TEST(Marks, ReturnGivesTheMarkedRecordAgain) {
  struct Case {
    int marked;     // the record marked
    int read_on;    // records read after it before the return; -1: to the end
  };
  for (const Case c : {Case{1, 0}, Case{3, 5}, Case{200, 10}, Case{5, -1}, Case{2999, -1}}) {
    Reader fresh;
    ASSERT_NO_FATAL_FAILURE(fresh.open(3000));
    fresh.read(c.marked);
    const recordio::RecordFiles::RecordMark mark = fresh.files.mark_record(*fresh.input);
    ASSERT_TRUE(mark.known);
    EXPECT_EQ(mark.record_count, c.marked);
    if (c.read_on >= 0) {
      fresh.read(c.read_on);
    } else {
      while (fresh.files.read_line(*fresh.input, true).ok()) {
      }
      ASSERT_TRUE(fresh.input->end_of_file);
    }
    ASSERT_TRUE(fresh.files.return_to_record(*fresh.input, mark).ok());
    EXPECT_EQ(fresh.input->record_count, c.marked - 1);
    EXPECT_FALSE(fresh.input->end_of_file);
    EXPECT_EQ(fresh.next_record(), record_text(c.marked)) << c.marked;
    EXPECT_EQ(fresh.input->record_count, c.marked);
    int more = 0;
    while (fresh.files.read_line(*fresh.input, true).ok()) ++more;
    EXPECT_EQ(more, 3000 - c.marked) << c.marked;
    EXPECT_EQ(fresh.input->record_count, 3001);
  }
}

// A mark of no record (nothing read yet) and a refused positioning end
// the run with a diagnostic; a return within the buffer asks nothing of the
// system.
TEST(Marks, FailuresEndTheRunAndTheBufferIsUsedWhenItCan) {
  Reader r;
  auto& files = r.files;
  auto& system = r.system;
  auto& input = r.input;
  ASSERT_NO_FATAL_FAILURE(r.open(3000));
  EXPECT_FALSE(files.mark_record(*input).known);
  r.read(4);
  const recordio::RecordFiles::RecordMark near = files.mark_record(*input);
  r.read(3);
  const std::uint64_t seeks = system.calls(Call::seek);
  ASSERT_TRUE(files.return_to_record(*input, near).ok());
  EXPECT_EQ(system.calls(Call::seek), seeks);
  EXPECT_EQ(r.next_record(), record_text(4));

  r.read(2000);
  system.fail(Call::seek, system.calls(Call::seek) + 1, Fault::refused(EIO));
  EXPECT_TRUE(files.return_to_record(*input, near).ended());
  EXPECT_EQ(files.exit_status(), 2);
}

TEST(Marks, UnknownMarkIsRefused) {
  Reader r;
  auto& files = r.files;
  auto& input = r.input;
  ASSERT_NO_FATAL_FAILURE(r.open(10));
  EXPECT_TRUE(files.return_to_record(*input, {}).ended());
  EXPECT_EQ(files.exit_status(), 2);
}

}  // namespace
