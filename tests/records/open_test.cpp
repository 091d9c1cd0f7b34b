// OPEN: the unit and the name, missing files, redirection through the environment,
// the action from the permissions, and character devices.
// POSIX only: runs cases as an unprivileged user and opens /dev/full and /dev/null.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using recordio::Action;
using recordio::Status;
using recordio_test::Harness;

// Sets a variable for the length of a test.
class ScopedVariable {
 public:
  // The 1 makes setenv replace a value that is already there. The destructor unsets the variable
  // and does not bring an earlier value back, so the name should be one nothing else in the
  // process relies on.
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_.c_str()); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
};

TEST(Open, MissingOldFileIsIO21AndCreatesNothing) {
  Harness h;
  EXPECT_TRUE(h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ended());
  EXPECT_FALSE(f05test::exists(h.path("F05")));
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-21 ")) << console;
  EXPECT_NE(console.find(h.path("F05")), std::string::npos) << "names the file: " << console;
  // The first LF being the last byte proves that the diagnostic is a single line; the next check
  // adds that CR LF ends it.
  EXPECT_EQ(console.find('\n'), console.size() - 1);
  EXPECT_EQ(console.substr(console.size() - 2), "\r\n");
  EXPECT_EQ(h.files.unit_connection(5), nullptr);
  EXPECT_EQ(h.files.end_run(), 2);
  EXPECT_EQ(h.system.calls(platform::testing::Call::open), 0u);
}

// The first OPEN fails and ends the run. The OPEN of an existing file and the REWIND must then
// come back without effect, as the untouched contents of out confirm.
TEST(Open, EveryLaterStatementOnlyReportsTheEnd) {
  Harness h;
  h.write("out", "kept\r\n");
  ASSERT_TRUE(h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ended());
  EXPECT_TRUE(h.files.open_unit(7, h.path("out"), recordio::OpenStatus::unknown).ended());
  EXPECT_TRUE(h.files.rewind_unit(5).ended());
  EXPECT_EQ(h.files.console().output(), nullptr);
  EXPECT_TRUE(h.files.ended());
  EXPECT_EQ(h.contents("out"), "kept\r\n");
  // The diagnostic begins at offset 0, so a search from offset 1 passes over it and would find a
  // second one.
  EXPECT_EQ(h.console().find("*ERR*", 1), std::string::npos) << "one diagnostic only";
}

TEST(Open, NameIgnoresSurroundingBlanks) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_TRUE(h.files.open_unit(5, "  " + h.path("F05") + "  ", recordio::OpenStatus::old).ok());
  recordio::Connection* input = h.files.unit_connection(5);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(std::string(input->name), h.path("F05"));
  EXPECT_TRUE(h.files.read_line(*input, false).ok());
  EXPECT_EQ(h.files.end_run(), 0);
}

// The file exists, so the unit number is what fails. No open call is counted: the unit is checked
// before the file is touched.
TEST(Open, UnitOutsideTheRangeIsIO28) {
  Harness h;
  h.write("F05", "one\n");
  EXPECT_TRUE(h.files.open_unit(1000, h.path("F05"), recordio::OpenStatus::old).ended());
  EXPECT_TRUE(h.console().starts_with("*ERR* IO-28 ")) << h.console();
  EXPECT_EQ(h.system.calls(platform::testing::Call::open), 0u);
}

// Opening unit 5 again must let go of the first handle and the first connection, or a lookup of
// the unit could meet the old file.
TEST(Open, ReopeningAUnitReplacesItsConnection) {
  Harness h;
  h.write("first", "first\n");
  h.write("second", "second\n");
  ASSERT_TRUE(h.files.open_unit(5, h.path("first"), recordio::OpenStatus::old).ok());
  ASSERT_TRUE(h.files.open_unit(5, h.path("second"), recordio::OpenStatus::old).ok());
  EXPECT_EQ(h.system.open_handles().size(), 1u) << "the first file was closed";
  recordio::Connection* input = h.files.unit_connection(5);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->next, nullptr) << "one connection for the unit";
  ASSERT_TRUE(h.files.read_line(*input, false).ok());
  EXPECT_EQ(h.files.record(*input).stored(), "second");
}

TEST(Open, DirectoryIsIO09WithTheSystemsReason) {
  Harness h;
  ::mkdir(h.path("F05").c_str(), 0777);
  EXPECT_TRUE(h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find(h.real.describe(EISDIR)), std::string::npos) << console;
  EXPECT_TRUE(h.system.open_handles().empty());
}

// A variable that is set but empty still counts as a redirection. Treated as unset, it would let
// OPEN go on with the name F05OUT itself.
TEST(Open, EmptyRedirectionFailsWithADiagnostic) {
  Harness h;
  ScopedVariable variable("F05OUT", "");
  EXPECT_TRUE(h.files.open_unit(7, "F05OUT", recordio::OpenStatus::unknown).ended());
  EXPECT_TRUE(h.console().starts_with("*ERR* IO-09 ")) << h.console();
}

TEST(Open, BlankNameFailsWithADiagnostic) {
  Harness h;
  EXPECT_TRUE(h.files.open_unit(7, "    ", recordio::OpenStatus::unknown).ended());
  EXPECT_TRUE(h.console().starts_with("*ERR* IO-09 ")) << h.console();
  EXPECT_TRUE(h.system.open_handles().empty());
}

TEST(Redirection, VariableInAnotherCaseNamesTheFile) {
  Harness h;
  h.write("elsewhere", "redirected\n");
  ScopedVariable variable("f05", h.path("elsewhere"));
  ASSERT_TRUE(h.files.open_unit(5, " F05 ", recordio::OpenStatus::old).ok());
  recordio::Connection* input = h.files.unit_connection(5);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(std::string(input->name), h.path("elsewhere"));
  ASSERT_TRUE(h.files.read_line(*input, false).ok());
  EXPECT_EQ(h.files.record(*input).stored(), "redirected");
}

// Both variables match when case is ignored. The one in the other case is set first, so a search
// that settles for the first match it meets could take the wrong file.
TEST(Redirection, ExactNameWinsOverOtherCase) {
  Harness h;
  h.write("exact", "exact\n");
  h.write("other", "other\n");
  ScopedVariable other("f05QUELT.XYZ", h.path("other"));
  ScopedVariable exact("F05quelt.xyz", h.path("exact"));
  ASSERT_TRUE(h.files.open_unit(7, "F05quelt.xyz", recordio::OpenStatus::unknown).ok());
  EXPECT_EQ(std::string(h.files.unit_connection(7)->name), h.path("exact"));
}

TEST(Open, NewFileIsCreatedEmptyWithReadWriteAction) {
  Harness h;
  recordio::Connection* output = h.open_output("out");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->action, Action::read_write);
  EXPECT_FALSE(output->device);
  EXPECT_EQ(output->unit, 7);
  EXPECT_EQ(output->record_count, 0);
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_TRUE(f05test::exists(h.path("out")));
  EXPECT_EQ(h.contents("out"), "");
}

// New connections go to the head of the list. Unit 5, then unit 7, then the console on its first
// request are therefore met as console, 7, 5, with a null next after the last.
TEST(Open, NewestConnectionFirst) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  ASSERT_NE(h.open_output("out"), nullptr);
  recordio::Connection* console = h.files.console().output();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->unit, recordio::kConsoleUnit);
  ASSERT_NE(console->next, nullptr);
  EXPECT_EQ(console->next->unit, 7);
  ASSERT_NE(console->next->next, nullptr);
  EXPECT_EQ(console->next->next->unit, 5);
  EXPECT_EQ(console->next->next->next, nullptr);
  EXPECT_EQ(h.files.console().output(), console) << "made once";
}

// Three records make three write calls, so nothing is held back in a buffer. A device has no old
// contents to cut, hence no set_length and no seek.
TEST(Devices, DevNullAsOutputIsAnUnbufferedDeviceNeverCut) {
  Harness h;
  ASSERT_TRUE(h.files.open_unit(7, "/dev/null", recordio::OpenStatus::unknown).ok());
  recordio::Connection* output = h.files.unit_connection(7);
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->device);
  EXPECT_EQ(output->action, Action::read_write);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.files.write_record(*output, "     3").ok());
  EXPECT_EQ(h.system.calls(platform::testing::Call::write), 3u) << "one write per record";
  EXPECT_EQ(h.system.calls(platform::testing::Call::set_length), 0u);
  EXPECT_EQ(h.system.calls(platform::testing::Call::seek), 0u);
  EXPECT_EQ(h.files.end_run(), 0);
}

// The first read already meets the end. REWIND must work on the device too and clear that state,
// or the second read would report a read after the end instead of the end itself.
TEST(Devices, DevNullAsInputIsAnEmptyFile) {
  Harness h;
  ASSERT_TRUE(h.files.open_unit(5, "/dev/null", recordio::OpenStatus::old).ok());
  recordio::Connection* input = h.files.unit_connection(5);
  EXPECT_EQ(h.files.read_line(*input, true), Status::end_of_file());
  EXPECT_TRUE(h.files.rewind_unit(5).ok());
  EXPECT_EQ(h.files.read_line(*input, true), Status::end_of_file());
}

// /dev/full opens normally and fails writes with ENOSPC. As the device is unbuffered, the error
// shows at the first record and not at the end of the run. Unit 5 is open as well, so the empty
// handle list shows that the other files are closed too.
TEST(Devices, DevFullAsOutputIsIO09WithTheSystemsReason) {
  Harness h;
  h.write("F05", "one\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  ASSERT_TRUE(h.files.open_unit(7, "/dev/full", recordio::OpenStatus::unknown).ok());
  EXPECT_TRUE(h.files.write_record(*h.files.unit_connection(7), "     1").ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find(h.real.describe(ENOSPC)), std::string::npos) << console;
  EXPECT_NE(console.find("/dev/full"), std::string::npos) << console;
  EXPECT_EQ(h.files.end_run(), 2);
  EXPECT_TRUE(h.system.open_handles().empty());
}

// Permission cases run as an unprivileged user: root reads and writes
// whatever the permission bits say. Each case is a file with its bits and
// the steps the record files then take on it, in order.
struct PermissionStep {
  const char* what;  // what the step shows, in words
  // Takes the step and returns true if it went as expected; path is the case's file in full.
  std::function<bool(Harness&, const std::string& path)> holds;
};

struct PermissionCase {
  const char* name;
  const char* file;  // its name in the test's directory
  std::string bytes;
  unsigned mode;
  std::vector<PermissionStep> steps;
  std::string bytes_after;        // the file when the run has ended
  std::string console_beginning;  // empty: the console stays empty
  int reason = 0;                 // the error whose words the console gives (0: none)
};

// GoogleTest finds this by the type of the argument and prints the name for a failing case;
// without it the raw bytes of the struct would be shown.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

PermissionStep opens_unit(int unit, recordio::OpenStatus status) {
  return {"opens", [unit, status](Harness& h, const std::string& path) {
            return h.files.open_unit(unit, path, status).ok();
          }};
}

// The connection is dereferenced without a null check, so this step has to follow a successful
// opens_unit on the same unit.
PermissionStep connects_for(int unit, Action action) {
  return {action == Action::read ? "connects for reading only" : "connects for writing only",
          [unit, action](Harness& h, const std::string&) {
            return h.files.unit_connection(unit)->action == action;
          }};
}

// Writes to unit 7, which an earlier step must have opened. Just the pointer is captured, so the
// record has to outlive the step, as a string literal does.
PermissionStep writes(const char* record) {
  return {"writes a record", [record](Harness& h, const std::string&) {
            return h.files.write_record(*h.files.unit_connection(7), record).ok();
          }};
}

PermissionStep ends_the_run_with(int status) {
  return {status == 0 ? "ends the run with status 0" : "ends the run with status 2",
          [status](Harness& h, const std::string&) { return h.files.end_run() == status; }};
}

// With 0444 the OPEN succeeds for reading and the failure waits for the first write; with 0222 it
// succeeds for writing and a read fails. With 0000 neither way is left, and OPEN itself fails. The
// two 0222 output cases differ in the writes: without one the old contents stay, with them the
// file holds nothing but the new records.
std::vector<PermissionCase> permission_cases() {
  return {
      {"ReadOnlyOutputIsIO30AtTheFirstWriteAndUnchanged",
       "out",
       "old contents\r\nline two\r\n",
       0444,
       {opens_unit(7, recordio::OpenStatus::unknown),
        connects_for(7, Action::read),
        {"ends the run at the first write",
         [](Harness& h, const std::string&) {
           return h.files.write_record(*h.files.unit_connection(7), "     0").ended();
         }},
        ends_the_run_with(2)},
       "old contents\r\nline two\r\n",
       "*ERR* IO-30 "},
      {"WriteOnlyOutputSurvivesAnEarlyEnd",
       "out",
       "old contents\r\n",
       0222,
       {opens_unit(7, recordio::OpenStatus::unknown), connects_for(7, Action::write),
        ends_the_run_with(0)},
       "old contents\r\n",
       ""},
      {"WriteOnlyOutputEndsWithExactlyTheNewRecords",
       "out",
       "a much longer old file\r\nwith two lines\r\n",
       0222,
       {opens_unit(7, recordio::OpenStatus::unknown), writes("new"), writes("two"),
        ends_the_run_with(0)},
       "new\r\ntwo\r\n",
       ""},
      {"WriteOnlyInputIsLeftIntactAndReadIsIO30",
       "F05",
       "line one\r\nline two\r\n",
       0222,
       {opens_unit(5, recordio::OpenStatus::old),
        connects_for(5, Action::write),
        {"refuses the read as the action forbids",
         [](Harness& h, const std::string&) {
           // With true the caller gets the error as a status and the run goes on. The next step
           // repeats the read with false, and the same error then ends the run with a diagnostic.
           return h.files.read_line(*h.files.unit_connection(5), true) ==
                  Status::error(recordio::kActionForbids);
         }},
        {"ends the run at an unhandled read",
         [](Harness& h, const std::string&) {
           return h.files.read_line(*h.files.unit_connection(5), false).ended();
         }},
        ends_the_run_with(2)},
       "line one\r\nline two\r\n",
       "*ERR* IO-30 "},
      {"NeitherReadableNorWritableIsIO09PermissionDenied",
       "F05",
       "secret\r\n",
       0000,
       {{"ends the run at OPEN",
         [](Harness& h, const std::string& path) {
           return h.files.open_unit(5, path, recordio::OpenStatus::old).ended();
         }}},
       "secret\r\n",
       "*ERR* IO-09 ",
       EACCES},
  };
}

class Permissions : public ::testing::TestWithParam<PermissionCase> {
 protected:
  f05test::TempDir dir;
};

TEST_P(Permissions, HoldForAnUnprivilegedUser) {
  const PermissionCase& c = GetParam();
  const std::string path = dir.file(c.file);
  f05test::write_file(path, c.bytes);
  // The bits are set after the bytes are written, because a mode such as 0444 could stop the write
  // itself.
  f05test::set_mode(path, c.mode);
  // The child says which step failed, and leaves its console, in the directory.
  const std::string failed_step = dir.file("failed step");
  const std::string console_copy = dir.file("console");
  // A failed GoogleTest check in the child would not reach the parent, so the child returns 1 for
  // a failed step and 0 otherwise. The Harness is made inside, so the files are opened with the
  // child's rights.
  const int status = f05test::run_as_nobody([&] {
    Harness h;
    int failed = 0;
    // Stops at the first failure, as later steps count on earlier ones, such as the unit being
    // open.
    for (const PermissionStep& step : c.steps) {
      if (!step.holds(h, path)) {
        f05test::write_file(failed_step, step.what);
        failed = 1;
        break;
      }
    }
    f05test::write_file(console_copy, h.console());
    return failed;
  });
  // The message is evaluated when the assertion fails and not before, so a missing step file does
  // no harm on success.
  ASSERT_EQ(status, 0) << "as the unprivileged user, this step failed: "
                       << f05test::read_file(failed_step);
  EXPECT_EQ(f05test::read_file(path), c.bytes_after);
  const std::string console = f05test::read_file(console_copy);
  // Every string starts with the empty string, so an empty expectation needs the exact comparison;
  // starts_with would accept a console full of errors.
  if (c.console_beginning.empty()) {
    EXPECT_EQ(console, "");
  } else {
    EXPECT_TRUE(console.starts_with(c.console_beginning)) << console;
  }
  if (c.reason != 0) {
    EXPECT_NE(console.find(std::strerror(c.reason)), std::string::npos) << console;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Permissions, ::testing::ValuesIn(permission_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

using recordio_test::Backing;

// Cases that run on the real system and on the in-memory one alike.
class OpenOn : public ::testing::TestWithParam<Backing> {};

// Units 5 and 7 name one file, so writing through 7 would destroy what 5 is reading. The path
// appears twice in the message because both units were given the same one.
TEST_P(OpenOn, OneFileUnderTwoUnitsIsRefusedBeforeAnythingIsWritten) {
  Harness h(GetParam());
  h.write("F05", "structure\r\n");
  ASSERT_NE(h.open_input("F05"), nullptr);
  EXPECT_EQ(h.open_output("F05"), nullptr);
  EXPECT_EQ(h.console(), "*ERR* IO-09 file operation failed: opening " + h.path("F05") +
                             ": the same file as " + h.path("F05") + "\r\n");
  EXPECT_EQ(h.files.end_run(), 2);
  EXPECT_EQ(h.contents("F05"), "structure\r\n");
  EXPECT_TRUE(h.system.open_handles().empty());
}

// The write goes where reading stopped: after "one\n" the record TWO takes the place of "two\n"
// and ends the file. The line already read keeps its LF, while the new one gets CR LF. The second
// open replaces the first handle.
TEST_P(OpenOn, TheFirstWriteOpensTheFileAgainInPlaceOfTheReadingHandle) {
  Harness h(GetParam());
  h.write("both", "one\ntwo\n");
  ASSERT_TRUE(h.files.open_unit(5, h.path("both"), recordio::OpenStatus::old).ok());
  recordio::Connection* both = h.files.unit_connection(5);
  EXPECT_EQ(both->action, Action::read_write);
  ASSERT_TRUE(h.files.read_line(*both, false).ok());
  EXPECT_EQ(h.system.calls(platform::testing::Call::open), 1u) << "reading needs one open";
  ASSERT_TRUE(h.files.write_record(*both, "TWO").ok());
  EXPECT_EQ(h.system.calls(platform::testing::Call::open), 2u);
  EXPECT_EQ(h.system.open_handles().size(), 1u) << "the handle that could only read is closed";
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("both"), "one\nTWO\r\n");
  EXPECT_TRUE(h.system.open_handles().empty());
}

// The first harness shows that the raw name reaches the file system. The second finds no such
// file, so its diagnostic shows the escapes: ESC becomes \x1b, the printable [31m after it stays,
// and the closing CR LF is real.
TEST_P(OpenOn, ControlBytesOfANameAreEscapedInDiagnosticsOnly) {
  const std::string name = "in\nput\x1b[31m\t\r\x7f";
  {
    Harness h(GetParam());
    h.write(name, "data\n");
    recordio::Connection* input = h.open_input(name);
    ASSERT_NE(input, nullptr) << "opened with the name as it stands";
    ASSERT_TRUE(h.files.read_line(*input, false).ok());
    EXPECT_EQ(h.files.record(*input).stored(), "data");
  }
  Harness h(GetParam());
  EXPECT_EQ(h.open_input(name), nullptr);
  EXPECT_EQ(h.console(),
            "*ERR* IO-21 file not found: " + h.path("") + "in\\nput\\x1b[31m\\t\\r\\x7f\r\n");
}

INSTANTIATE_TEST_SUITE_P(Platforms, OpenOn, ::testing::Values(Backing::system, Backing::memory),
                         [](const auto& row) {
                           return std::string(recordio_test::backing_name(row.param));
                         });

}  // namespace
