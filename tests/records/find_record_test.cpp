// The record finder against what it stands for: read_line in a loop, each
// record tested. Random files of every kind of line the reader knows
// (short, long past a record, CR LF, LF, a lone CR, SUB, no line end at
// the end) across block and larger-read borders, searched both ways on
// the in-memory platform; then the same counts, conditions, console and
// the same record after the rewind and the skip. Also a file that shrinks
// or is rewritten while the search reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "fault_injection.h"
#include "memory_platform.h"
#include "recordio/records.h"

namespace {

using platform::testing::Call;
using recordio::RecordSignature;
using recordio::Status;

// The converter's signature, and one with a blank, which the one-pass
// search cannot take: the finder then reads record by record.
constexpr RecordSignature kSignature{{17, 37, 57, 65}, {'D', 'D', 'D', '1'}};
constexpr RecordSignature kWithBlank{{17, 37, 57, 70}, {'D', 'D', 'D', ' '}};

std::string signature_record(std::size_t length = 65) {
  std::string record(length, '.');
  record[16] = record[36] = record[56] = 'D';
  record[64] = '1';
  return record;
}

// One random line, terminator included: mostly the usual 80 bytes, now
// and then (about one in `kinds`) a near miss, and rarely a match (so that
// a search crosses blocks before it finds one). Near misses in one line of
// 16 are too many for the finder's marks, which then give way to reading
// record by record; in one of 400 they are not.
std::string random_line(std::mt19937& random, unsigned kinds = 16) {
  std::string line;
  switch (random() % kinds) {
    case 0: line.assign(random() % 1500, 'x'); break;  // longer than a record
    case 1:
      line = signature_record();
      line.pop_back();
      break;  // one column short
    case 2:
      line = signature_record();
      line[64] = '\r';
      break;  // CR in the last column
    case 3:
      line.assign(random() % 70, 'y');
      line.append("\rz");
      break;  // a lone CR inside
    case 4:
      line = signature_record();
      line[36] = 'E';
      break;  // one letter off
    case 5:
      line = signature_record();
      line[16] = ' ';
      break;  // a blank for a letter
    default:
      line.assign(78, ' ');
      line[16] = line[36] = line[56] = 'E';
      line[64] = '2';
  }
  switch (random() % 3000) {
    case 0: line = signature_record(); break;                      // exactly long enough
    case 1: line = signature_record(70 + random() % 1200); break;  // longer, past a record
    case 2:
      line = signature_record();
      line.push_back('\r');
      break;  // a lone CR after it
    case 3:
      line = signature_record();
      line[60] = '\r';
      break;  // CR inside, as data
    case 4:
    case 5:
    case 6:
    case 7: line.assign(5000, 'w'); break;   // longer than a pass
    case 8: line.assign(70000, 'v'); break;  // longer than a read
    default: break;
  }
  line.append(random() % 5 == 0 ? "\n" : "\r\n");
  return line;
}

std::string random_file(std::mt19937& random) {
  std::string file;
  const std::size_t size = random() % 3 == 0 ? random() % 3000 : 16384 + random() % 200000;
  const unsigned kinds = random() % 2 == 0 ? 16 : 400;
  while (file.size() < size) file += random_line(random, kinds);
  switch (random() % 6) {
    case 0: file.resize(random() % (file.size() + 1)); break;  // ends inside a line
    case 1: file[random() % file.size()] = '\x1a'; break;      // the data ends there
    default: break;
  }
  return file;
}

// What a search leaves: its outcome, the connection's counts, the current
// record, the console, and the record a READ after REWIND and the skip
// over the records before the found one gives.
struct Seen {
  int result = 0;
  bool ended = false;
  std::int64_t taken = 0;
  std::int32_t record_count = 0;
  std::string record;
  bool end_of_file = false;
  std::string console;
  int after_skip = 0;
  std::string record_after_skip;
  std::uint64_t reads_by_skip = 0;  // none when the skip could go straight to the record

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out) {
  *out << "result " << s.result << (s.ended ? " ended" : "") << ", taken " << s.taken << ", count "
       << s.record_count << ", record \"" << s.record << "\", eof " << s.end_of_file
       << ", console \"" << s.console << "\", after skip " << s.after_skip << " \""
       << s.record_after_skip << "\" (" << s.reads_by_skip << " reads)";
}

using Search = std::function<Status(recordio::RecordFiles&, recordio::Connection&,
                                    const RecordSignature&, std::int64_t&)>;

Status by_loop(recordio::RecordFiles& files, recordio::Connection& input,
               const RecordSignature& signature, std::int64_t& taken) {
  for (;;) {
    Status status = files.read_line(input, true);
    if (!status.ok()) return status;
    ++taken;
    if (signature.matches(files.record(input))) return status;
  }
}

Status by_finder(recordio::RecordFiles& files, recordio::Connection& input,
                 const RecordSignature& signature, std::int64_t& taken) {
  return files.find_record(input, signature, taken);
}

// change: run before the given read of the search (0: none).
Seen search(const std::string& file, const RecordSignature& signature, const Search& how,
            int change_at_read = 0, const std::string& changed = {}) {
  platform::MemoryPlatform memory;
  memory.add_file("F05", file);
  platform::testing::FaultInjection system(memory);
  if (change_at_read > 0) {
    system.before(Call::read, static_cast<std::uint64_t>(change_at_read),
                  [&] { memory.rewrite_file("F05", changed); });
  }
  Seen seen;
  {
    recordio::RecordFiles files(system);
    EXPECT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
    recordio::Connection& input = *files.unit_connection(5);
    const Status status = how(files, input, signature, seen.taken);
    seen.result = status.result();
    seen.ended = status.ended();
    seen.record_count = input.record_count;
    seen.record = std::string(files.record(input).stored());
    seen.end_of_file = input.end_of_file;
    if (status.ok() && seen.taken > 0) {
      EXPECT_TRUE(files.rewind_unit(5).ok());
      const std::uint64_t reads = system.calls(Call::read);
      const Status skipped = files.skip_records(input, static_cast<std::int32_t>(seen.taken - 1));
      seen.reads_by_skip = system.calls(Call::read) - reads;
      const Status read = skipped.ok() ? files.read_line(input, true) : skipped;
      seen.after_skip = read.result();
      seen.record_after_skip = std::string(files.record(input).stored());
    }
    files.end_run();
  }
  seen.console = memory.console();
  return seen;
}

TEST(FindRecord, GivesWhatReadingRecordByRecordGives) {
  std::mt19937 random(2121);
  int found_past_the_first_block = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string file = random_file(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(file.size()) + " bytes");
    for (const RecordSignature& signature : {kSignature, kWithBlank}) {
      const Seen expected = search(file, signature, by_loop);
      ASSERT_EQ(search(file, signature, by_finder), expected);
      if (expected.result == 0 && expected.taken > 16384 / 80) ++found_past_the_first_block;
    }
  }
  // The files are made so that many searches cross blocks before a match.
  EXPECT_GT(found_past_the_first_block, 50);
}

// A line gathered across the first block's end, then one longer than the
// rest of the larger read: a pass over that rest finds no record at all.
TEST(FindRecord, PassWithoutALineEndGivesWhatReadingGives) {
  const std::string file = std::string(16384 + 1000, 'a') + "\n" + std::string(70000, 'b') + "\n" +
                           signature_record() + "\r\n";
  for (const RecordSignature& signature : {kSignature, kWithBlank}) {
    const Seen expected = search(file, signature, by_loop);
    EXPECT_EQ(expected.taken, 3);
    EXPECT_EQ(search(file, signature, by_finder), expected);
  }
}

TEST(FindRecord, UnchangedFileIsSkippedWithoutReadingAgain) {
  std::string file;
  for (int i = 0; i < 20000; ++i) file += std::string(78, ' ') + "\r\n";
  file += signature_record() + "\r\n";
  const Seen seen = search(file, kSignature, by_finder);
  EXPECT_EQ(seen.taken, 20001);
  EXPECT_EQ(seen.record_after_skip, signature_record());
  EXPECT_EQ(seen.reads_by_skip, 0u);
}

TEST(FindRecord, FileChangedWhileTheSearchReadsItGivesWhatReadingGives) {
  std::mt19937 random(2122);
  for (int round = 0; round < 60; ++round) {
    std::string file;
    while (file.size() < 300000) file += random_line(random);
    file += signature_record() + "\r\n";
    std::string changed = file;
    switch (round % 3) {
      case 0: changed.resize(random() % file.size()); break;   // shrunk under the search
      case 1: changed = std::string(file.size(), 'q'); break;  // overwritten, same size
      default: changed += signature_record() + "\n";           // grown
    }
    const int at = 2 + static_cast<int>(random() % 4);
    SCOPED_TRACE("round " + std::to_string(round) + ", change before read " + std::to_string(at));
    const Seen expected = search(file, kSignature, by_loop, at, changed);
    ASSERT_EQ(search(file, kSignature, by_finder, at, changed), expected);
  }
}

TEST(FindRecord, RefusedReadIsTheSameError) {
  std::string file;
  for (int i = 0; i < 5000; ++i) file += std::string(78, ' ') + "\r\n";
  file += signature_record() + "\r\n";
  for (const Search& how : {Search(by_loop), Search(by_finder)}) {
    platform::MemoryPlatform memory;
    memory.add_file("F05", file);
    platform::testing::FaultInjection system(memory);
    system.fail(Call::read, 3, platform::testing::Fault::refused(EIO));
    recordio::RecordFiles files(system);
    ASSERT_TRUE(files.open_unit(5, "F05", recordio::OpenStatus::old).ok());
    std::int64_t taken = 0;
    const Status status = how(files, *files.unit_connection(5), kSignature, taken);
    EXPECT_EQ(status.result(), recordio::kChannelFailed);
    // The first block and one larger read: every whole line before the refusal.
    EXPECT_EQ(taken, (16384 + 65536) / 80);
  }
}

}  // namespace
