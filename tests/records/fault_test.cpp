// Failures the real system cannot give on demand, injected through the
// platform seam: each gives its diagnostic (or its handled result), and
// every connection is still closed.
#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <string>
#include <utility>

#include "harness.h"

namespace {

using platform::testing::Call;
using platform::testing::Fault;
using recordio::Status;
using recordio_test::Harness;

std::string numbered_lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i);
    bytes += line + std::string(78 - line.size(), '.') + "\r\n";
  }
  return bytes;
}

bool mentions(const std::string& console, std::string_view words) {
  return console.find(words) != std::string::npos;
}

TEST(InjectedRead, HandledReadGivesError9AndNoDiagnostic) {
  Harness h;
  h.write("F05", "one\ntwo\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  // Opening the unit has read nothing yet, so the first read is the one read_line makes. Its
  // second argument, true, has the failure come back as a status; with false the same failure ends
  // the run, as the next test shows.
  h.system.fail(Call::read, 1, Fault::refused(EIO));
  EXPECT_EQ(h.files.read_line(*input, true), Status::error(recordio::kChannelFailed));
  EXPECT_EQ(h.console(), "");
  EXPECT_FALSE(h.files.ended());
  EXPECT_EQ(input->record_count, 1) << "the failed record counts as taken";
  EXPECT_EQ(h.files.end_run(), 0);
}

// Counts follow from the 80-byte records. The first block of 16384 bytes holds 204 whole records
// and 64 bytes of the next, which must not be delivered when the second read fails. With the
// larger read of 65536 bytes there are 81920 bytes, exactly 1024 records. The 2000 records make
// 160000 bytes, so the third read is really needed.
TEST(InjectedRead, UnhandledReadIsIO09WithTheSystemsReason) {
  // The second read is the second block; the third the first larger read
  // after it, which a regular file longer than a block gets.
  for (auto [nth, records_before] :
       {std::pair{2, 16384 / 80}, std::pair{3, (16384 + 65536) / 80}}) {
    SCOPED_TRACE("read " + std::to_string(nth));
    Harness h;
    h.write("F05", numbered_lines(2000));
    recordio::Connection* input = h.open_input("F05");
    ASSERT_NE(input, nullptr);
    // A second connection is open so that the check for open handles covers more than the unit
    // that failed.
    ASSERT_NE(h.open_output("out"), nullptr);
    h.system.fail(Call::read, static_cast<std::uint64_t>(nth), Fault::refused(EIO));
    Status status;
    int records = 0;
    while ((status = h.files.read_line(*input, false)).ok()) ++records;
    EXPECT_TRUE(status.ended());
    EXPECT_EQ(records, records_before);
    std::string console = h.console();
    EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
    EXPECT_TRUE(mentions(console, h.real.describe(EIO))) << console;
    EXPECT_TRUE(mentions(console, h.path("F05"))) << console;
    EXPECT_TRUE(h.system.open_handles().empty());
    EXPECT_EQ(h.files.console().exit_status(), 2);
  }
}

TEST(InjectedSeek, RewindFailureIsIO09AndClosesEverything) {
  Harness h;
  // 400 records are 32000 bytes, more than one block, so at the end of the file the buffer has
  // moved past the first record and the rewind has to position the file.
  h.write("F05", numbered_lines(400));
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  ASSERT_NE(h.open_output("out"), nullptr);
  while (h.files.read_line(*input, true).ok()) {
  }
  h.system.fail(Call::seek, 1, Fault::refused(ESPIPE));
  EXPECT_TRUE(h.files.rewind_unit(5).ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_TRUE(mentions(console, h.real.describe(ESPIPE))) << console;
  EXPECT_TRUE(h.system.open_handles().empty());
}

// Only a file written in place is cut: this one has a second name.
TEST(InjectedSetLength, CutFailureIsIO09AndClosesEverything) {
  Harness h;
  h.write("F05", "one\n");
  h.write("out", "old and longer\r\n");
  std::filesystem::create_hard_link(h.path("out"), h.path("second name"));
  ASSERT_NE(h.open_input("F05"), nullptr);
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  h.system.fail(Call::set_length, 1, Fault::refused(EPERM));
  // The open succeeded with the old content still there; the cut comes with the first record
  // written, so this is where its failure shows.
  EXPECT_TRUE(h.files.write_record(*output, "     1").ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_TRUE(mentions(console, h.real.describe(EPERM))) << console;
  EXPECT_TRUE(mentions(console, h.path("out"))) << console;
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(InjectedClose, FailureOfTheOlderConnectionIsReportedToo) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  ASSERT_NE(h.open_output("out"), nullptr);
  // Connections are closed newest first: "out" is the first close and F05 the second. The
  // diagnostic must therefore name F05, and come although the close before it went well.
  h.system.fail(Call::close, 2, Fault::refused(EIO));
  EXPECT_EQ(h.files.end_run(), 2);
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_TRUE(mentions(console, h.path("F05"))) << console;
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(InjectedWrite, ShortWriteIsDiskFull) {
  Harness h;
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  // The first record is written at once instead of waiting for a full block, so write 1 already
  // fails inside write_record. A short write brings no error code of its own, which is why the
  // text is "disk full" and not a system reason.
  h.system.fail(Call::write, 1, Fault::short_write());
  EXPECT_TRUE(h.files.write_record(*output, "     1").ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_TRUE(mentions(console, "disk full")) << console;
  EXPECT_EQ(h.contents("out"), "") << "the half record the system took is cut away";
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(InjectedWrite, RefusedBlockWriteKeepsTheRecordsBeforeIt) {
  Harness h;
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(h.files.write_record(*output, "first").ok());
  // Write 1 was the record "first"; write 2 is the first full block. Records of 98 characters take
  // 100 bytes with CR LF, so about 163 are accepted into the buffer before the refusal appears,
  // hence the bound of 100 below.
  h.system.fail(Call::write, 2, Fault::refused(ENOSPC));
  Status status;
  int written = 1;
  while ((status = h.files.write_record(*output, std::string(98, 'r'))).ok()) ++written;
  EXPECT_TRUE(status.ended());
  EXPECT_GT(written, 100);
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_TRUE(mentions(console, h.real.describe(ENOSPC))) << console;
  // The search starts at 1 to pass over the diagnostic at position 0; a second one would mean that
  // closing tried the refused block again.
  EXPECT_EQ(console.find("*ERR*", 1), std::string::npos) << "the dropped bytes are not retried";
  EXPECT_EQ(h.contents("out"), "") << "the file OPEN made, as it was";
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(InjectedWrite, ConsoleThatCannotBeWrittenIsDroppedOnce) {
  Harness h;
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(h.files.write_record(*output, "kept").ok());
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  // This line stays in the console's buffer, unlike the first record of "out", which was write 1.
  // The refused flush loses it, and the diagnostic is written in its place.
  ASSERT_TRUE(h.files.write_record(*console, "*** Data Not Found ***").ok());
  h.system.fail(Call::write, 2, Fault::refused(EPIPE));  // the console's flush at the end
  EXPECT_EQ(h.files.end_run(), 2);
  std::string written = h.console();
  EXPECT_TRUE(written.starts_with("*ERR* IO-09 ")) << written;
  EXPECT_FALSE(mentions(written, "Data Not Found")) << written;
  EXPECT_EQ(h.contents("out"), "") << "a run ended by a diagnostic replaces nothing";
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(InjectedWrite, DiagnosticAfterATornConsoleLineStartsALineOfItsOwn) {
  Harness h;
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(h.files.write_record(*console, "*** Read Error ***").ok());
  // The line is 20 bytes with CR LF and the short write takes half, the 10 bytes "*** Read E". A
  // CR LF must then come before the diagnostic, or it would run on in the torn line.
  h.system.fail(Call::write, 1, Fault::short_write());  // the flush before the diagnostic
  EXPECT_TRUE(h.files.open_unit(5, h.path("absent"), recordio::OpenStatus::old).ended());
  std::string written = h.console();
  EXPECT_TRUE(written.starts_with("*** Read E\r\n*ERR* IO-21 ")) << written;
}

// Every call that can fail is made to fail in turn, the Nth for N = 1, 2,
// ... until the run meets no fault. Whatever fails, nothing is left open,
// the output holds a prefix of its records (all of them on a clean run),
// and the exit status says whether a diagnostic was written.
void check_every_fault(Fault fault) {
  // 300 records are 24000 bytes, so reading takes more than one read and the rewind is exercised
  // too.
  const std::string input = numbered_lines(300);  // more than one block
  std::string all_records;
  // Must stay the same text as the records the scenario writes, with the CR LF that write_record
  // adds.
  for (int i = 0; i < 400; ++i) all_records += "  " + std::to_string(i) + " C  1.000000\r\n";

  // The loop has no condition of its own: it ends at the first nth larger than the number of calls
  // a run makes. Each round starts from a fresh harness, so no fault carries over.
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE("failing call " + std::to_string(nth));
    Harness h;
    h.write("F05", input);
    h.system.fail_any(nth, fault);
    // Returns at the first failure, as a caller would, so that end_run below is reached from every
    // point of the run.
    auto scenario = [&] {
      if (!h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ok()) return;
      if (!h.files.open_unit(7, h.path("out"), recordio::OpenStatus::unknown).ok()) return;
      recordio::Connection& in = *h.files.unit_connection(5);
      recordio::Connection& out = *h.files.unit_connection(7);
      Status read;
      while ((read = h.files.read_line(in, true)).ok()) {
      }
      // A handled read failure gives no diagnostic, so the scenario reports it itself. Noting the
      // data problem keeps the exit status from being 0, which the checks below allow only with an
      // empty console.
      if (read != Status::end_of_file()) {
        recordio::Connection* console = h.files.console().output();
        if (console == nullptr || !h.files.write_record(*console, "*** Read Error ***").ok())
          return;
        h.files.console().note_data_problem();
      }
      if (!h.files.rewind_unit(5).ok()) return;
      for (int i = 0; i < 200; ++i) {
        if (!h.files.read_line(in, false).ok()) return;
      }
      // These records come to 7490 bytes, less than a block, so a failure to write the buffered
      // ones shows only in end_run.
      for (int i = 0; i < 400; ++i) {
        if (!h.files.write_record(out, "  " + std::to_string(i) + " C  1.000000").ok()) return;
      }
    };
    scenario();
    int status = h.files.end_run();
    std::string console = h.console();
    std::string output = h.contents("out");

    EXPECT_TRUE(h.system.open_handles().empty());
    EXPECT_EQ(status == 2, mentions(console, "*ERR* ")) << console;
    // An empty output passes as a prefix; one longer than all the records does not.
    EXPECT_EQ(all_records.compare(0, output.size(), output), 0) << "not a prefix";
    // Holds for a round whose fault was hit as well: status 0 is allowed only if the output is
    // complete.
    if (status == 0) {
      EXPECT_EQ(output, all_records);
      EXPECT_EQ(console, "");
    }
    if (!h.system.fault_hit()) {
      EXPECT_EQ(status, 0);
      // Guards against a scenario that stops early and makes hardly any calls, which would let the
      // whole test pass without trying much.
      EXPECT_GT(nth, 10u);
      break;
    }
    ASSERT_LT(nth, 1000u) << "runaway";
  }
}

TEST(EveryFault, RefusedCalls) { check_every_fault(Fault::refused(EIO)); }
TEST(EveryFault, ShortWrites) { check_every_fault(Fault::short_write()); }

}  // namespace
