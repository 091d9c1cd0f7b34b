// Writing records: the cut of an existing file at the first record, the
// console and its buffering, diagnostics in order, and the exit status.
// POSIX only: forks children whose standard output is /dev/full or a pipe without a reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "harness.h"
#include "platform/system_platform.h"

namespace {

using platform::testing::Call;
using recordio::Status;
using recordio_test::Backing;
using recordio_test::Harness;

// The output cases run on the real system and on the in-memory one.
class Output : public ::testing::TestWithParam<Backing> {};

// The old file holds 5012 bytes and the two new records come to 18 (8 and 10, line ends included),
// so old bytes left behind the new ones would show in the last comparison.
TEST_P(Output, ExistingLongerFileEndsWithExactlyTheNewRecords) {
  Harness h(GetParam());
  h.write("out", std::string(5000, 'o') + "\r\nold tail\r\n");
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  const std::string old = h.contents("out");
  // A record is accepted here before the file on disk changes, so an ok result says nothing about
  // what the named file holds; the new contents show there after end_run.
  ASSERT_TRUE(h.files.write_record(*output, "     2").ok());
  EXPECT_EQ(h.contents("out"), old) << "the old file stays whole until the end of the run";
  ASSERT_TRUE(h.files.write_record(*output, "line two").ok());
  EXPECT_EQ(output->record_count, 2);
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("out"), "     2\r\nline two\r\n");
}

TEST_P(Output, NothingWrittenLeavesAnExistingFileByteIdentical) {
  Harness h(GetParam());
  // The length 14 is given because the text has a zero byte after "binary", where a constructor
  // taking a plain C string would stop. The control bytes and the lone line feed would show up a
  // translation or a rewrite of the file.
  std::string old = std::string("binary\0\x1a\r old\n", 14) + std::string(20000, 'q');
  h.write("out", old);
  ASSERT_NE(h.open_output("out"), nullptr);
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("out"), old);
}

TEST_P(Output, ManyRecordsGoOutABlockAtATime) {
  Harness h(GetParam());
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    // Record 0 takes 5 + 1 + 40 + 1 bytes and two for the line end, 49 in all. The number grows to
    // four digits, so the 2000 records come to 102890 bytes and their ends fall at changing places
    // within the blocks. The bound on writes below divides this total by the block size, rounding
    // down, and adds two for the first record and the rest.
    std::string record = "atom " + std::to_string(i) + std::string(40, ' ') + "x";
    ASSERT_TRUE(h.files.write_record(*output, record).ok());
    expected += record + "\r\n";
  }
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("out"), expected);
  // The first record alone, then full blocks, then the rest at the close.
  EXPECT_LE(h.system.calls(Call::write), 2 + expected.size() / recordio::kBlockSize);
}

TEST_P(Output, RecordBytesPassUntranslated) {
  Harness h(GetParam());
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  // Seven bytes, counted by hand because of the zero byte. The carriage return and line feed
  // inside are data: they must neither end the record nor be doubled, and the writer still puts
  // its own line end after the tab.
  std::string record("a\0b\r\n\x1a\t", 7);
  ASSERT_TRUE(h.files.write_record(*output, record).ok());
  ASSERT_TRUE(h.files.write_record(*output, "").ok());
  // 1024 bytes is the longest record taken; the next case goes one byte further and is refused.
  // The empty record before it comes out as a bare line end.
  ASSERT_TRUE(h.files.write_record(*output, std::string(1024, 'w')).ok());
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("out"), record + "\r\n\r\n" + std::string(1024, 'w') + "\r\n");
}

TEST_P(Output, RecordLongerThanTheLimitIsRefused) {
  Harness h(GetParam());
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  // One byte over the limit ends the whole run and not just this write. The diagnostic is on the
  // console without a call of end_run, and no part of the long record is found in the file, so it
  // is not cut to fit.
  EXPECT_TRUE(h.files.write_record(*output, std::string(1025, 'w')).ended());
  EXPECT_TRUE(h.console().starts_with("*ERR* IO-09 ")) << h.console();
  EXPECT_EQ(h.contents("out"), "");
}

TEST_P(Output, WriteAfterRewindCutsAgain) {
  Harness h(GetParam());
  h.write("F05", "one\ntwo\nthree\n");
  // Unlike the existing output file in the first case, F05 changes under its own name while the
  // run is still going, so the checks below can look at it after each step.
  ASSERT_TRUE(h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ok());
  recordio::Connection* both = h.files.unit_connection(5);
  // Reading "one" and its line feed leaves the connection at byte 4, whatever was read ahead. The
  // next write must start there: "TWO" and its line end take bytes 4 to 8, and the old second and
  // third lines are dropped.
  ASSERT_TRUE(h.files.read_line(*both, false).ok());
  ASSERT_TRUE(h.files.write_record(*both, "TWO").ok());  // behind the first record, cut there
  EXPECT_EQ(h.contents("F05"), "one\nTWO\r\n");
  EXPECT_EQ(h.files.record(*both).stored(), "") << "after a write the record reads as blanks";
  ASSERT_TRUE(h.files.write_record(*both, "THREE").ok());  // waits in the buffer
  EXPECT_EQ(h.contents("F05"), "one\nTWO\r\n");
  // The waiting record has to go out before the position returns to 0; written later, it would
  // land at the start of the file. After the rewind the next write counts as a first one again and
  // cuts at byte 0, so "new" stands alone at the end.
  ASSERT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(h.contents("F05"), "one\nTWO\r\nTHREE\r\n") << "REWIND writes out what waits";
  ASSERT_TRUE(h.files.write_record(*both, "new").ok());
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("F05"), "new\r\n");
}

// Runs each case above once on the real system and once in memory, so the two must agree on every
// byte the cases compare.
INSTANTIATE_TEST_SUITE_P(Platforms, Output, ::testing::Values(Backing::system, Backing::memory),
                         [](const auto& row) {
                           // GoogleTest builds the test's name from this text, so it must be
                           // unique in the suite and made of letters, digits and underscores.
                           return std::string(recordio_test::backing_name(row.param));
                         });

TEST(Console, RecordsWaitInTheBufferWhenNotADevice) {
  Harness h;
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->device);
  EXPECT_EQ(console->action, recordio::Action::write);
  ASSERT_TRUE(h.files.write_record(*console, "*** Data Not Found ***").ok());
  ASSERT_TRUE(h.files.write_record(*console, "*** Read Error ***").ok());
  EXPECT_EQ(h.console(), "");
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.console(), "*** Data Not Found ***\r\n*** Read Error ***\r\n");
  // Both records and their line ends went out in a single write at the end of the run.
  EXPECT_EQ(h.system.calls(Call::write), 1u);
}

TEST(Console, ADeviceGetsEachRecordAtOnce) {
  Harness h;
  // The test opens this handle and closes it itself, after end_run, so it stays valid for as long
  // as the console may write to it. It is set before the console's connection is asked for, which
  // then reports a device.
  platform::Handle null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  h.system.set_standard_output(null);
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->device);
  ASSERT_TRUE(h.files.write_record(*console, "one").ok());
  EXPECT_EQ(h.system.calls(Call::write), 1u);
  ASSERT_TRUE(h.files.write_record(*console, "two").ok());
  EXPECT_EQ(h.system.calls(Call::write), 2u);
  // An empty view has a null data pointer and length 0. It is still a record: its line end must go
  // out, which costs a write of its own.
  ASSERT_TRUE(h.files.write_record(*console, std::string_view()).ok());
  EXPECT_EQ(h.system.calls(Call::write), 3u);
  EXPECT_EQ(h.files.end_run(), 0);
  ::close(null);
}

TEST(Console, DiagnosticFollowsTheRecordsGivenBeforeIt) {
  Harness h;
  h.write("F05", "");
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(h.files.write_record(*console, "*** Data Not Found ***").ok());
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  // The file is empty, so the first read already meets the end. The false says that the caller
  // does not handle conditions, which turns the end of file into a diagnostic and ends the run.
  // The waiting console record must be written out first, or the two would appear in the wrong
  // order.
  EXPECT_TRUE(h.files.read_line(*input, false).ended());
  std::string console_bytes = h.console();
  EXPECT_TRUE(console_bytes.starts_with("*** Data Not Found ***\r\n*ERR* IO-09 ")) << console_bytes;
  EXPECT_EQ(console_bytes.substr(console_bytes.size() - 2), "\r\n");
  EXPECT_EQ(h.files.console().exit_status(), 2);
}

TEST(Diagnostic, CodeHasTwoDigitsAndTheGroup) {
  Harness h;
  // Writing a diagnostic does not stop further ones: three follow each other here, each on its own
  // line, and the exit status stays 2. The code 2 is padded to "02".
  h.files.console().write_diagnostic(recordio::Group::mo, recordio::kNoMemory);
  h.files.console().write_diagnostic(recordio::Group::io, recordio::kChannelFailed, "disk full");
  h.files.console().write_diagnostic(recordio::Group::fm, recordio::kLayoutNoField);
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* MO-02 ")) << console;
  EXPECT_NE(console.find("\r\n*ERR* IO-09 "), std::string::npos) << console;
  EXPECT_NE(console.find("disk full\r\n"), std::string::npos) << console;
  EXPECT_NE(console.find("\r\n*ERR* FM-19 "), std::string::npos) << console;
  EXPECT_EQ(h.files.console().exit_status(), 2);
}

TEST(Diagnostic, VeryLongTextIsCutButTheLineEnds) {
  Harness h;
  h.files.console().write_diagnostic(recordio::Group::io, recordio::kFileNotFound,
                                     std::string(5000, 'n'));
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-21 "));
  // The last byte before the line end is still one of the n's, so the cut falls in the detail text
  // and leaves room for the line end.
  EXPECT_EQ(console.substr(console.size() - 3), "n\r\n");
  EXPECT_LT(console.size(), 5000u);
}

TEST(SignalCondition, HandledConditionsComeBackAsResults) {
  Harness h;
  h.write("F05", "one\n");
  recordio::Connection* input = h.open_input("F05");
  ASSERT_NE(input, nullptr);
  // The true marks a statement that deals with conditions itself: errors and ends of file then
  // come back as results, with nothing on the console and the run still going.
  recordio::Statement handled{*input, true};
  EXPECT_EQ(h.files.signal_condition(handled, recordio::ConditionKind::error, recordio::Group::io,
                                     recordio::kMalformedField),
            Status::error(recordio::kMalformedField));
  EXPECT_EQ(h.files.signal_condition(handled, recordio::ConditionKind::end_of_file,
                                     recordio::Group::io, recordio::kChannelFailed),
            Status::end_of_file());
  // The end of file is also noted on the connection, so it outlasts the returned status. The code
  // passed with it does not appear in that status.
  EXPECT_TRUE(input->end_of_file);
  EXPECT_FALSE(h.files.ended());
  EXPECT_EQ(h.console(), "");
  // A fatal condition is never handled.
  EXPECT_TRUE(h.files
                  .signal_condition(handled, recordio::ConditionKind::fatal, recordio::Group::fm,
                                    recordio::kLayoutNoField)
                  .ended());
  EXPECT_TRUE(h.console().starts_with("*ERR* FM-19 ")) << h.console();
  // No end_run was called: the fatal condition itself closed the input.
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(ExitStatus, ZeroOneOrTwo) {
  {
    Harness h;
    EXPECT_EQ(h.files.end_run(), 0);
  }
  {
    Harness h;
    h.files.console().note_data_problem();
    EXPECT_EQ(h.files.end_run(), 1);
  }
  {
    Harness h;
    h.files.console().note_data_problem();
    // The diagnostic outweighs the data problem noted before it, so the status is 2 and not 1.
    h.files.console().write_diagnostic(recordio::Group::io, recordio::kReadAfterEnd);
    EXPECT_EQ(h.files.end_run(), 2);
    EXPECT_EQ(h.files.end_run(), 2) << "the end is reported again, nothing more happens";
  }
}

TEST(EndRun, ClosesEveryConnectionNewestFirst) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  ASSERT_NE(h.open_output("out"), nullptr);
  EXPECT_EQ(h.system.open_handles().size(), 2u);
  // The first close fails: it must be unit 7's, and unit 5 is still closed.
  h.system.fail(Call::close, 1, platform::testing::Fault::refused(EIO));
  EXPECT_EQ(h.files.end_run(), 2);
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find(h.path("out")), std::string::npos) << console;
  // A failed close is reported with the file's name but does not stop the others: unit 7 and unit
  // 5 are each closed once, without a second try.
  EXPECT_EQ(h.system.calls(Call::close), 2u);
  EXPECT_TRUE(h.system.open_handles().empty());
  // The connection can still be looked up after the end of the run, and a late write to it is
  // answered with the ended status.
  EXPECT_TRUE(h.files.write_record(*h.files.unit_connection(7), "late").ended());
}

// Standard output is the real one here: a child process with its handle 1
// sent to a file, a pipe, /dev/full or a pipe nobody reads any more.
class RealStandardOutput : public ::testing::Test {
 protected:
  static constexpr std::string_view kOldOutput = "old output\r\n";
  f05test::TempDir dir;

  // Opens an input and an output, writes two records to the output, then
  // the console records; finally an unhandled read after the end of the
  // input gives a diagnostic. Gives the exit status.
  int run(int console_records) {
    f05test::write_file(dir.file("F05"), "one\n");
    f05test::write_file(dir.file("out"), kOldOutput);
    // Declared before the record files, which are built on it, so that it is destroyed after them.
    platform::SystemPlatform system;
    recordio::RecordFiles files(system);
    // The values 90 to 93 lie outside the run's own statuses 0 to 2, so a failed preparation shows
    // in the child's exit status, and which step it was.
    if (!files.open_unit(5, dir.file("F05"), recordio::OpenStatus::old).ok()) return 90;
    if (!files.open_unit(7, dir.file("out"), recordio::OpenStatus::unknown).ok()) return 91;
    recordio::Connection& output = *files.unit_connection(7);
    if (!files.write_record(output, "     1").ok()) return 92;
    if (!files.write_record(output, "  1 C").ok()) return 93;
    for (int i = 0; i < console_records; ++i) {
      recordio::Connection* console = files.console().output();
      // Without a console, or once a record has ended the run, end_run is called to get the status
      // already settled.
      if (console == nullptr) return files.end_run();
      std::string record = "console record " + std::to_string(i);
      if (files.write_record(*console, record).ended()) return files.end_run();
    }
    recordio::Connection& input = *files.unit_connection(5);
    // The first read gives "one"; the second meets the end unhandled, writes the diagnostic and
    // ends the loop. The end_run after it then gives 2.
    while (files.read_line(input, false).ok()) {
    }
    return files.end_run();
  }

  std::string expected_console(int console_records) {
    std::string bytes;
    for (int i = 0; i < console_records; ++i)
      bytes += "console record " + std::to_string(i) + "\r\n";
    return bytes;
  }
};

TEST_F(RealStandardOutput, RecordsAndDiagnosticInOrderThroughAPipe) {
  f05test::ChildResult result = f05test::run_child([&] { return run(20); });
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_status, 2);
  std::string expected = expected_console(20);
  EXPECT_EQ(result.output.substr(0, expected.size()), expected);
  std::string diagnostic = result.output.substr(expected.size());
  EXPECT_TRUE(diagnostic.starts_with("*ERR* IO-09 ")) << diagnostic;
  // The first line end found is also the last two bytes, so exactly one diagnostic line follows
  // the records.
  EXPECT_EQ(diagnostic.find("\r\n"), diagnostic.size() - 2) << diagnostic;
  EXPECT_EQ(f05test::read_file(dir.file("out")), kOldOutput)
      << "a run ended by a diagnostic replaces nothing";
}

TEST_F(RealStandardOutput, RecordsAndDiagnosticInOrderInAFile) {
  f05test::ChildOptions options;
  options.output = f05test::Output::file;
  options.output_file = dir.file("stdout");
  f05test::ChildResult result = f05test::run_child([&] { return run(3); }, options);
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_status, 2);
  std::string console = f05test::read_file(dir.file("stdout"));
  EXPECT_TRUE(console.starts_with(expected_console(3) + "*ERR* IO-09 ")) << console;
}

struct BrokenOutputCase {
  const char* name;
  f05test::Output output;
  // With 0 the diagnostic is the first thing written to the broken output; with more, console
  // records come before it.
  int console_records;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace; without it
// a failing case would be printed as raw bytes.
void PrintTo(const BrokenOutputCase& c, std::ostream* out) { *out << c.name; }

// The parameter comes through WithParamInterface because the base is already a Test; TestWithParam
// would bring in a second one.
class BrokenStandardOutput : public RealStandardOutput,
                             public ::testing::WithParamInterface<BrokenOutputCase> {};

// Nothing can be written to standard output: the run still ends at once,
// with status 2, and the output file is as it was.
TEST_P(BrokenStandardOutput, EndsAtOnceWithStatusTwoAndTheOutputIntact) {
  f05test::ChildOptions options;
  options.output = GetParam().output;
  // A run that keeps retrying a write that cannot succeed then fails the test instead of hanging
  // it.
  options.timeout_seconds = 20;
  f05test::ChildResult result =
      f05test::run_child([&] { return run(GetParam().console_records); }, options);
  EXPECT_FALSE(result.timed_out);
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. The run must
  // get an error from the write instead, so that it can end with its own status.
  EXPECT_EQ(result.signal, 0) << "killed by a signal";
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(f05test::read_file(dir.file("out")), kOldOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenStandardOutput,
    ::testing::Values(BrokenOutputCase{"DevFullWithReport", f05test::Output::dev_full, 1},
                      BrokenOutputCase{"DevFullDiagnosticOnly", f05test::Output::dev_full, 0},
                      BrokenOutputCase{"ClosedPipeWithReport", f05test::Output::closed_pipe, 1},
                      BrokenOutputCase{"ClosedPipeManyReports", f05test::Output::closed_pipe, 50},
                      BrokenOutputCase{"ClosedPipeDiagnosticOnly", f05test::Output::closed_pipe,
                                       0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
