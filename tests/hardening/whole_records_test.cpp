// A write that fails part-way must not leave part of a record in the
// output. A file replaced whole is left as it was; one written in place
// (it has a second name) ends behind the last record wholly written, or is
// left as it was when nothing of it was touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "fault_injection.h"
#include "memory_platform.h"
#include "recordio/connection.h"
#include "recordio/records.h"

namespace {

using platform::MemoryPlatform;
using platform::testing::Call;
using platform::testing::Fault;
using platform::testing::FaultInjection;

// 47 bytes and CR LF: 334 and a part fill a block of 16384 bytes.
std::string atom_line(int i) {
  std::string number = std::to_string(i % 10000);
  return "  " + std::string(4 - number.size(), ' ') + number +
         " C       0.529177    0.000000   -0.529177";
}

constexpr int kRecords = 800;

std::string all_records() {
  std::string text;
  for (int i = 1; i <= kRecords; ++i) text += atom_line(i) + "\r\n";
  return text;
}

struct TornCase {
  const char* name;
  std::optional<std::string> old_output;
  std::uint64_t failing_write;  // 1: the first record, which is written at once
  Fault fault;
  std::optional<std::string> expected;  // else: whole records, at least one
};

TEST(WholeRecords, AWriteFailingPartWayLeavesNoPieceOfARecord) {
  const std::string old(300, 'o');
  const TornCase cases[] = {
      {"FirstRecordShortOnANewFile", std::nullopt, 1, Fault::short_write(), ""},
      // The file was cut where the run's records start, before the first
      // of them was written.
      {"FirstRecordShortOnAnOldFile", old, 1, Fault::short_write(), ""},
      {"FirstRecordRefusedOnAnOldFile", old, 1, Fault::refused(ENOSPC), ""},
      {"FirstBlockShort", std::nullopt, 2, Fault::short_write(), std::nullopt},
      // The block before it ended inside a record that straddles blocks.
      {"BlockRefusedAfterAStraddlingRecord", std::nullopt, 3, Fault::refused(EIO), std::nullopt},
      {"LastBlockShortAtTheEnd", old, 4, Fault::short_write(), std::nullopt},
  };
  const std::string expected_all = all_records();
  for (const TornCase& c : cases) {
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? " in place" : " replaced"));
      MemoryPlatform memory;
      if (c.old_output) memory.add_file("out", *c.old_output);
      if (in_place) {
        if (!c.old_output) memory.add_file("out", "");
        memory.link_file("out", "second name");
      }
      FaultInjection system(memory);
      system.fail(Call::write, c.failing_write, c.fault);
      recordio::RecordFiles files(system);
      ASSERT_TRUE(files.open_unit(7, "out", recordio::OpenStatus::unknown).ok());
      recordio::Connection* output = files.unit_connection(7);
      for (int i = 1; i <= kRecords; ++i) {
        if (!files.write_record(*output, atom_line(i)).ok()) break;
      }
      EXPECT_EQ(files.end_run(), 2);
      ASSERT_TRUE(system.fault_hit());
      EXPECT_EQ(memory.console().rfind("*ERR* IO-09 ", 0), 0u) << memory.console();
      const std::string out = *memory.contents("out");
      if (!in_place) {
        EXPECT_EQ(out, c.old_output.value_or("")) << "the old file is kept whole";
      } else if (c.expected) {
        EXPECT_EQ(out, *c.expected);
      } else {
        EXPECT_FALSE(out.empty());
        EXPECT_LT(out.size(), expected_all.size());
        EXPECT_EQ(expected_all.compare(0, out.size(), out), 0) << "not the records of the run";
        EXPECT_EQ(out.size() % 49, 0u)
            << "a piece of a record at the end: " << out.size() << " bytes";
      }
      EXPECT_EQ(memory.open_count(), 0u);
      EXPECT_EQ(memory.replacements_pending(), 0u);
    }
  }
}

}  // namespace
