// Reading records: the line rules, the blank padding, REWIND and the end
// of the file met again after the same count.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "harness.h"
#include "record_helpers.h"

namespace {

using f05test::read_all;
using recordio::kRecordLength;
using recordio_test::Harness;

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> records;
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Lines of 80 bytes, then one of z's that puts its CR at offset end - 1.
// With end 16384 (204 lines and 63 z's) that is the last byte of the
// first block; with 16384 + 65536 (1023 lines and 79 z's) the last of the
// first larger read that follows it in a regular file.
std::string lines_up_to(std::size_t end) {
  // The result is end - 1 bytes long, so what a caller appends starts at offset end - 1. The loop
  // adds 80 bytes while more than 80 are wanted, so the unsigned subtraction cannot wrap; end
  // itself must be at least 1.
  std::string bytes;
  while (end - 1 - bytes.size() > 80) bytes += repeat('y', 78) + "\r\n";
  return bytes + repeat('z', end - 1 - bytes.size());
}
constexpr std::size_t kFirstBlockEnd = 16384;
constexpr std::size_t kLargerReadEnd = 16384 + 65536;

// The records of the y lines of lines_up_to, then tail.
std::vector<std::string> records_of(const std::string& lines, std::vector<std::string> tail) {
  // Each y line has one LF and the z's have none, so the count of LFs is the count of y lines: 204
  // for the first block, 1023 for the larger read.
  std::vector<std::string> all(
      static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')), repeat('y', 78));
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

// A CR appended to aligned lies at offset 16383 and the byte after it at 16384, in the next read,
// so the reader must remember the CR across the refill. A long line is cut to 1024: 63 z's leave
// room for 961 of the 2000 w's. The case with a NUL passes its length, as the string would
// otherwise end there.
std::vector<ReadCase> read_cases() {
  const std::string aligned = lines_up_to(kFirstBlockEnd);
  auto with = [&](std::vector<std::string> tail) { return records_of(aligned, std::move(tail)); };
  const std::string larger = lines_up_to(kLargerReadEnd);
  const std::string z79 = repeat('z', 79);
  auto beyond = [&](std::vector<std::string> tail) { return records_of(larger, std::move(tail)); };
  return {
      {"LineFeed", "one\ntwo\n", {"one", "two"}},
      {"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
      {"MixedTerminators", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"LoneCrKept", "a\rb\n", {"a\rb"}},
      {"CrBeforeCrLf", "a\r\r\n", {"a\r"}},
      {"CrAtLineStart", "\rb\r\n", {"\rb"}},
      {"SubAfterLastLine", "one\r\ntwo\r\n\x1a", {"one", "two"}},
      {"NothingAfterSubIsRead", "one\n\x1atwo\n", {"one"}},
      {"SubInsideLine",
       "one\nab\x1a"
       "cd\nthree\n",
       {"one", "ab"}},
      {"SubAtFileStart",
       "\x1a"
       "one\n",
       {}},
      {"CrThenSub", "a\r\x1a", {"a\r"}},
      {"EmptyLines", "\n\r\n\n", {"", "", ""}},
      {"LongLineCut", repeat('x', 1500) + "\nnext\n", {repeat('x', 1024), "next"}},
      {"LineOfExactlyTheLimit", repeat('x', 1024) + "\r\n", {repeat('x', 1024)}},
      {"LongLineCrLfCut", repeat('x', 1025) + "\r\nnext", {repeat('x', 1024), "next"}},
      {"TabNulFormFeedKept", std::string("a\tb\0c\fd\n", 8), {std::string("a\tb\0c\fd", 7)}},
      {"NoFinalTerminator", "one\ntwo", {"one", "two"}},
      {"CrAtFileEndDropped", "one\ntwo\r", {"one", "two"}},
      {"LoneCrFileIsEmpty", "\r", {}},
      {"EmptyFile", "", {}},
      {"CrLfAcrossBufferRefill", aligned + "\r\nb\n", with({repeat('z', 63), "b"})},
      {"LoneCrAcrossBufferRefill", aligned + "\rq\n", with({repeat('z', 63) + "\rq"})},
      {"CrAtEndOfFullBuffer", aligned + "\r", with({repeat('z', 63)})},
      {"LongLineAcrossBufferRefill", aligned + repeat('w', 2000) + "\nlast\n",
       with({repeat('z', 63) + repeat('w', 1024 - 63), "last"})},
      {"CrLfAcrossLargerRead", larger + "\r\nb\n", beyond({z79, "b"})},
      {"LoneCrAcrossLargerRead", larger + "\rq\n", beyond({z79 + "\rq"})},
      {"CrAtEndOfLargerRead", larger + "\r", beyond({z79})},
      {"SubFirstInLargerRead",
       larger + "\r\n\x1a"
                "after\n",
       beyond({z79})},
      {"SubInsideLineOfLargerRead",
       larger + "\r\nab\x1a"
                "cd\nef\n",
       beyond({z79, "ab"})},
  };
}

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

using recordio_test::Backing;

// Every case on the real system and on the in-memory one.
class ReadRecords : public ::testing::TestWithParam<std::tuple<ReadCase, Backing>> {};

TEST_P(ReadRecords, GivesTheRecords) {
  const ReadCase& c = std::get<0>(GetParam());
  Harness h(std::get<1>(GetParam()));
  h.write("F05", c.bytes);
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  std::vector<std::string> got;
  for (;;) {
    recordio::Status status = h.files.read_line(*input, true);
    if (!status.ok()) {
      EXPECT_EQ(status, recordio::Status::end_of_file());
      break;
    }
    got.emplace_back(h.files.record(*input).stored());
    // Stops a reader that never reports the end, which would otherwise loop forever. One record
    // too many is let through, so that the comparison below can show it.
    ASSERT_LE(got.size(), c.records.size() + 1) << "runaway";
  }
  EXPECT_EQ(got, c.records);
  EXPECT_TRUE(input->end_of_file);
  // The read that meets the end counts as well: two records leave a count of 3, and an empty file
  // leaves 1.
  EXPECT_EQ(input->record_count, static_cast<std::int32_t>(c.records.size()) + 1);
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.console(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRecords,
                         ::testing::Combine(::testing::ValuesIn(read_cases()),
                                            ::testing::Values(Backing::system, Backing::memory)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  recordio_test::backing_name(std::get<1>(row.param));
                         });

// The reading rules applied one byte at a time, as plainly as they are
// stated: the reference the buffered reader is checked against.
std::vector<std::string> reference_records(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t i = 0;
  for (;;) {
    std::string record;
    // Bytes beyond the limit are dropped while the scan goes on to the LF, so the rest of a long
    // line does not become a record of its own.
    auto add = [&](char b) {
      if (record.size() < kRecordLength) record += b;
    };
    // A CR is held back until the next byte tells whether it belongs to a CR LF. In "a\r\r\n" the
    // first CR is added when the second is seen; the second then waits and goes with the LF, which
    // leaves the record "a\r".
    bool cr_waiting = false;
    for (;;) {
      if (i == bytes.size()) {
        // At the end of the bytes a waiting CR is dropped, not added, so a file of one CR has no
        // records. An empty rest is no record either, while an unterminated "two" is one.
        if (!record.empty()) records.push_back(record);
        return records;
      }
      char b = bytes[i];
      if (cr_waiting) {
        cr_waiting = false;
        if (b == '\n') {
          ++i;
          break;
        }
        add('\r');
        continue;  // b is looked at again
      }
      if (b == '\n') {
        ++i;
        break;
      }
      // A CR before the SUB has already been added above, so "a\r\x1a" gives the record "a\r",
      // unlike a CR at the end of the file.
      if (b == '\x1a') {
        if (!record.empty()) records.push_back(record);
        return records;  // the next read finds the SUB again, at k = 0
      }
      ++i;
      if (b == '\r') {
        cr_waiting = true;
      } else {
        add(b);
      }
    }
    // Reached through the two breaks at an LF, so an empty line is recorded here, although the two
    // returns skip an empty record.
    records.push_back(record);
  }
}

// The CR stands three times in the table to make lone CRs and runs of them frequent. About one
// line in eight may run to 1999 bytes, beyond the record length; the others stay under 100.
std::string random_file(std::mt19937& random, std::size_t most_lines = 400) {
  static constexpr char kBytes[] = "abcdefghij DE+-.0123456789\t\r\r\r";
  std::string bytes;
  std::size_t lines = random() % most_lines;
  for (std::size_t line = 0; line < lines; ++line) {
    std::size_t length = random() % 8 == 0 ? random() % 2000 : random() % 100;
    for (std::size_t i = 0; i < length; ++i) bytes += kBytes[random() % (sizeof kBytes - 1)];
    bytes += random() % 2 == 0 ? "\r\n" : "\n";
  }
  // The + 1 lets the position equal the size, where erase removes nothing and insert appends; it
  // also keeps the divisor from being 0 for an empty file. The byte removed may lie anywhere, so a
  // CR LF can lose a half as well.
  if (random() % 4 == 0)
    bytes.erase(random() % (bytes.size() + 1), 1);  // perhaps no final terminator
  if (random() % 8 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\x1a');
  return bytes;
}

// The draws take plain remainders of the generator and use no library distribution, whose results
// may differ between libraries, so one seed gives the same files everywhere.
TEST(ReadRecordsRandom, SameAsTheByteRulesAndAgainAfterRewind) {
  std::mt19937 random(20260101);  // fixed: a failure can be replayed
  // The later files run over several larger reads.
  for (int file = 0; file < 72; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    std::string bytes = random_file(random, file < 60 ? 400 : 5000);
    std::vector<std::string> expected = reference_records(bytes);
    Harness h;
    h.write("F05", bytes);
    recordio::Connection* input = h.open_input("F05");
    ASSERT_NE(input, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> got;
      recordio::Status status;
      while ((status = h.files.read_line(*input, true)).ok()) {
        got.emplace_back(h.files.record(*input).stored());
        ASSERT_LE(got.size(), expected.size()) << "runaway";
      }
      ASSERT_EQ(status, recordio::Status::end_of_file());
      ASSERT_EQ(got, expected) << "pass " << pass;
      ASSERT_TRUE(h.files.rewind_unit(5).ok());
    }
  }
}

// Columns count from 1. Column 0, the columns past the stored bytes and column 1025 read as
// blanks, not as an error or a stray byte. The record length is 1024 even for an empty line.
TEST(RecordView, ShortRecordReadsAsBlankPadded) {
  Harness h;
  h.write("F05", "\nab\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(h.files.read_line(*input, false).ok());
  recordio::RecordView empty = h.files.record(*input);
  EXPECT_EQ(input->record_length, kRecordLength);
  EXPECT_EQ(input->current_column, 1u);
  for (std::uint32_t column = 1; column <= kRecordLength; ++column) {
    ASSERT_EQ(empty.column(column), ' ') << column;
  }
  ASSERT_TRUE(h.files.read_line(*input, false).ok());
  recordio::RecordView ab = h.files.record(*input);
  EXPECT_EQ(ab.column(1), 'a');
  EXPECT_EQ(ab.column(2), 'b');
  EXPECT_EQ(ab.column(3), ' ');
  EXPECT_EQ(ab.column(65), ' ');
  EXPECT_EQ(ab.column(0), ' ');
  EXPECT_EQ(ab.column(kRecordLength + 1), ' ');
}

TEST(Rewind, SameRecordsThenEndAfterSameCount) {
  Harness h;
  h.write("F05", "one\ntwo\nthree\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  std::vector<std::string> first = read_all(h.files, *input);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_FALSE(input->end_of_file);
  EXPECT_EQ(input->record_count, 0);
  EXPECT_EQ(read_all(h.files, *input), first);
  // Three records and the read that met the end make 4; the rewind had set the count back to 0.
  EXPECT_EQ(input->record_count, 4);
  EXPECT_EQ(h.files.end_run(), 0);
}

TEST(Rewind, EndPositionIsRememberedEvenWhenTheFileGrew) {
  Harness h;
  h.write("F05", "one\ntwo\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(read_all(h.files, *input).size(), 2u);
  h.write("F05", "one\ntwo\nthree\nfour\n");  // the end stays where it was first met
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(read_all(h.files, *input), (std::vector<std::string>{"one", "two"}));
}

// The first pass stops before the end, so no end position is known yet and the second pass must
// give all 1000 records, not 900. The file has 11890 bytes and so fits in the first block of
// 16384.
TEST(Rewind, PartwayReadStartsAgainAtTheFirstRecord) {
  Harness h;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "record " + std::to_string(i) + "\r\n";
  h.write("F05", bytes);
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  for (int i = 0; i < 900; ++i) ASSERT_TRUE(h.files.read_line(*input, false).ok());
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  std::vector<std::string> again = read_all(h.files, *input);
  ASSERT_EQ(again.size(), 1000u);
  EXPECT_EQ(again.front(), "record 0");
  EXPECT_EQ(again.back(), "record 999");
}

// The 8 bytes are in the buffer after the first read, so rewinding can go back within it. Reading
// to the end again then costs no seek and a single read.
TEST(Rewind, ReusesTheBufferWhenItHoldsTheFileStart) {
  Harness h;
  h.write("F05", "one\ntwo\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(h.files.read_line(*input, false).ok());
  std::uint64_t reads = h.system.calls(platform::testing::Call::read);
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(read_all(h.files, *input), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(h.system.calls(platform::testing::Call::seek), 0u);
  // Only the read that meets the end of the file was needed.
  EXPECT_EQ(h.system.calls(platform::testing::Call::read), reads + 1);
}

// The 20000 x's alone exceed the first block of 16384 bytes, so by the end the file start has left
// the buffer and the rewind has to seek once.
TEST(Rewind, SeeksWhenTheBufferHasMovedOn) {
  Harness h;
  h.write("F05", std::string(20000, 'x') + "\nlast\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(read_all(h.files, *input).size(), 2u);
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(h.system.calls(platform::testing::Call::seek), 1u);
  EXPECT_EQ(read_all(h.files, *input), (std::vector<std::string>{std::string(1024, 'x'), "last"}));
}

TEST(Rewind, NothingHappensAtRecordCountZero) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(h.system.calls(platform::testing::Call::seek), 0u);
  EXPECT_EQ(h.system.calls(platform::testing::Call::read), 0u);
}

// The end is reported once; the reads after it give error 16, and asking again does not change
// that. With false the same error ends the run, and the exit status becomes 2.
TEST(EndOfFile, ReadingOnGivesError16) {
  Harness h;
  // A control byte in the name shows escaped in the diagnostic, as in any
  // other. Windows allows none in a file name.
#if defined(_WIN32)
  const std::string name = "F05";
  const std::string shown = "F05";
#else
  const std::string name = "F\n05";
  const std::string shown = "F\\n05";
#endif
  h.write(name, "one\n");
  recordio::Connection* input = h.open_input(name);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(h.files.read_line(*input, true).ok());
  EXPECT_EQ(h.files.read_line(*input, true), recordio::Status::end_of_file());
  EXPECT_EQ(h.files.read_line(*input, true), recordio::Status::error(recordio::kReadAfterEnd));
  EXPECT_EQ(h.files.read_line(*input, true), recordio::Status::error(recordio::kReadAfterEnd));
  EXPECT_TRUE(h.files.read_line(*input, false).ended());
  EXPECT_EQ(h.console(), "*ERR* IO-16 read after the end of the file without a rewind: " +
                             h.path("") + shown + "\r\n");
  EXPECT_EQ(h.files.console().exit_status(), 2);
}

// The first read of an empty file meets the end, and with false no caller handles it, so the run
// ends. The code is IO-09, because IO-16 is kept for reading on after the end was reported.
TEST(EndOfFile, UnhandledEndIsIO09EndOfFile) {
  Harness h;
  h.write("F05", "");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(h.files.read_line(*input, false).ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find("end of file"), std::string::npos) << console;
  EXPECT_EQ(console.substr(console.size() - 2), "\r\n");
  EXPECT_EQ(console.find('\n'), console.size() - 1) << "one line";
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(RecordCount, ReadPastTheLimitIsAChannelFailure) {
  Harness h;
  h.write("F05", "one\ntwo\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  // Setting the field spares two thousand million reads. The next read brings the count to the
  // limit; the one after finds it there and fails without adding 1, which would overflow a signed
  // 32-bit count.
  input->record_count = recordio::kMaxRecordCount - 1;  // as after 2147483646 records
  ASSERT_TRUE(h.files.read_line(*input, true).ok());
  EXPECT_EQ(input->record_count, recordio::kMaxRecordCount);
  EXPECT_EQ(h.files.read_line(*input, true), recordio::Status::error(recordio::kChannelFailed));
  EXPECT_EQ(input->record_count, recordio::kMaxRecordCount);
  EXPECT_TRUE(h.files.read_line(*input, false).ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find("2147483647"), std::string::npos) << console;
}

// The read that meets the end counts too, so at the limit it has no number left. The fields are
// set as if an earlier pass had met the end at this very count: the remembered end and the limit
// apply together, and the limit must win.
TEST(RecordCount, EndAtTheLimitIsAChannelFailureToo) {
  Harness h;
  h.write("F05", "");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  input->record_count = recordio::kMaxRecordCount;
  input->end_of_file_known = true;
  input->end_of_file_position = recordio::kMaxRecordCount;
  EXPECT_EQ(h.files.read_line(*input, true), recordio::Status::error(recordio::kChannelFailed));
  EXPECT_EQ(input->record_count, recordio::kMaxRecordCount);
}

}  // namespace
