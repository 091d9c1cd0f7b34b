// READ and WRITE with a layout on real files in a temporary directory:
// what a failing field leaves in the items, reversion, the fatal layout
// error, and the records written. Cases that end the run write their
// diagnostic to standard output, so they run in a child whose output is
// captured.
// POSIX only: forks a child to see a run end.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_platform.h"
#include "recordio/decode.h"
#include "recordio/encode.h"
#include "recordio/records.h"
#include "test_support.h"

namespace {

using recordio::FieldLayout;
using recordio::ItemRef;
using recordio::ItemValue;
using recordio::parse_layout;
using recordio::Status;

constexpr FieldLayout kCoordinateRecord = parse_layout("(3D20.10,I5)");
// An A without width takes as many columns as its item is long.
constexpr FieldLayout kHeaderRecord = parse_layout("(5A)");
constexpr FieldLayout kAtomicNumbers = parse_layout("(5X,I3,7(7X,I3))");
constexpr FieldLayout kCountLine = parse_layout("(2X,I4)");
// A full line has 2 + 4 + 1 + 2 + 2 + 3 * 12 = 47 columns.
constexpr FieldLayout kAtomLine = parse_layout("(2X,I4,1X,A2,2X,3(2X,F10.6))");

// Right-justifies text in a field, 20 wide by default to suit D20.10. The text must not be longer
// than width, or the unsigned subtraction wraps and the string constructor throws.
std::string right(std::string_view text, std::size_t width = 20) {
  return std::string(width - text.size(), ' ') + std::string(text);
}

// Comparing bit patterns asks for the exact double, with no tolerance.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The record files of one run over a directory of its own.
struct RunFiles {
  // Members are destroyed in reverse order, so the record files go first, while the platform and
  // the directory they use still exist.
  f05test::TempDir dir;
  platform::SystemPlatform real;
  recordio::RecordFiles files{real};

  // Unit 5 on a file of these bytes, opened as the converter opens it.
  recordio::Connection* input(std::string_view bytes) {
    // The bytes go to the file as given, so each test spells out its own CR LF.
    f05test::write_file(dir.file("F05"), bytes);
    // A failed open gives null, which callers check before they use the connection.
    if (!files.open_unit(5, dir.file("F05"), recordio::OpenStatus::old).ok()) return nullptr;
    return files.unit_connection(5);
  }
  recordio::Connection* output() {
    if (!files.open_unit(7, dir.file("F05quelt.xyz"), recordio::OpenStatus::unknown).ok()) {
      return nullptr;
    }
    return files.unit_connection(7);
  }
  // Meant for after the run has ended, by end_run or by a status that ended it.
  std::string written() { return f05test::read_file(dir.file("F05quelt.xyz")); }
};

TEST(ReadWithLayout, CoordinateRecord) {
  RunFiles run;
  recordio::Connection* in =
      run.input(right("1.5") + right("-2.5D+01") + right("0.3") + "   12\r\n");
  ASSERT_NE(in, nullptr);
  double x = 0, y = 0, z = 0;
  std::int32_t tag = 0;
  // Items are matched to fields by position: three D20.10 fields in columns 1 to 60, then I5 in 61
  // to 65.
  const ItemRef items[] = {ItemRef::real(x), ItemRef::real(y), ItemRef::real(z),
                           ItemRef::integer(tag)};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kCoordinateRecord, items, true), Status{});
  EXPECT_EQ(bits(x), 0x3FF8000000000000u);
  // -2.5D+01 is -25, or -1.5625 * 2^4: sign and exponent give C03, the fraction 9/16 gives 9.
  EXPECT_EQ(bits(y), 0xC039000000000000u);
  EXPECT_EQ(bits(z), 0x3FD3333333333333u);
  EXPECT_EQ(tag, 12);
}

// Items are stored one by one: the failing field and those after it keep
// their old values, and the record is consumed all the same.
TEST(ReadWithLayout, InvalidThirdFieldKeepsItAndTheTag) {
  RunFiles run;
  // The X spoils the third field only. The second record is there to show where the next READ
  // starts.
  recordio::Connection* in =
      run.input(right("1.5") + right("-2.5D+01") + right("1.5X") + "   12\r\n" + right("4.0") +
                right("0") + right("0") + "    0\r\n");
  ASSERT_NE(in, nullptr);
  double x = 7.0, y = 7.0, z = 7.0;
  std::int32_t tag = -1;
  const ItemRef items[] = {ItemRef::real(x), ItemRef::real(y), ItemRef::real(z),
                           ItemRef::integer(tag)};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kCoordinateRecord, items, true),
            Status::error(7));
  EXPECT_EQ(bits(x), 0x3FF8000000000000u);
  EXPECT_EQ(bits(y), 0xC039000000000000u);
  EXPECT_EQ(bits(z), 0x401C000000000000u);  // 7.0, unchanged
  EXPECT_EQ(tag, -1);

  // If the failed READ had not consumed its record, this one would meet the same bad field again
  // instead of 4.0.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kCoordinateRecord, items, true), Status{});
  EXPECT_EQ(bits(x), 0x4010000000000000u);  // the next record
  EXPECT_EQ(tag, 0);
}

TEST(ReadWithLayout, EndOfFileLeavesItemsUnchanged) {
  RunFiles run;
  // An empty file has no record at all, unlike a file with one empty line, which reads as a record
  // of blanks.
  recordio::Connection* in = run.input("");
  ASSERT_NE(in, nullptr);
  double x = 7.0, y = 7.0, z = 7.0;
  std::int32_t tag = -1;
  const ItemRef items[] = {ItemRef::real(x), ItemRef::real(y), ItemRef::real(z),
                           ItemRef::integer(tag)};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kCoordinateRecord, items, true),
            Status::end_of_file());
  EXPECT_EQ(bits(x), 0x401C000000000000u);
  EXPECT_EQ(tag, -1);
}

// (5A) with one item of five bytes: the first A only, one record each.
TEST(ReadWithLayout, HeaderRecordsTakeFiveBytes) {
  RunFiles run;
  const std::string eighty =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh";
  // An empty record, one shorter than the item and one much longer: the first two are filled up
  // with blanks, the last gives its first five columns.
  recordio::Connection* in = run.input("\r\nAB\r\n" + eighty + "\r\n");
  ASSERT_NE(in, nullptr);
  const char* const expected[] = {"     ", "AB   ", "01234"};
  for (const char* want : expected) {
    // Marked afresh for each record, so a byte the READ failed to set would show as '#'.
    char header[5] = {'#', '#', '#', '#', '#'};
    const ItemRef items[] = {ItemRef::character(header)};
    EXPECT_EQ(recordio::read_with_layout(run.files, *in, kHeaderRecord, items, true), Status{});
    // The array has no terminating null, so the length is given.
    EXPECT_EQ(std::string_view(header, 5), want);
  }
  char header[5] = {'#', '#', '#', '#', '#'};
  const ItemRef items[] = {ItemRef::character(header)};
  // The 75 columns left over from the long record are not offered to a later READ; the fourth one
  // finds the end of the file and leaves the marks alone.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kHeaderRecord, items, true),
            Status::end_of_file());
  EXPECT_EQ(std::string_view(header, 5), "#####");
}

TEST(ReadWithLayout, AtomicNumberRecord) {
  RunFiles run;
  // The numbers end in columns 8, 18, 28 and so on up to 78; 110 fills its three columns
  // completely.
  recordio::Connection* in = run.input(
      "       1         6         8        17        26         1       110         0\r\n");
  ASSERT_NE(in, nullptr);
  // Starting from -1 shows that the last 0 was really stored.
  std::int32_t z[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  const ItemRef items[] = {ItemRef::integer(z[0]), ItemRef::integer(z[1]), ItemRef::integer(z[2]),
                           ItemRef::integer(z[3]), ItemRef::integer(z[4]), ItemRef::integer(z[5]),
                           ItemRef::integer(z[6]), ItemRef::integer(z[7])};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, kAtomicNumbers, items, true), Status{});
  const std::int32_t expected[8] = {1, 6, 8, 17, 26, 1, 110, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(z[i], expected[i]) << i;
}

TEST(ReadWithLayout, CharacterWidthAgainstItemLength) {
  RunFiles run;
  recordio::Connection* in = run.input("abcdefg\r\nxyz\r\n");
  ASSERT_NE(in, nullptr);
  char item[5] = {};
  const ItemRef items[] = {ItemRef::character(item)};
  // Wider than the item: its rightmost five columns.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(A7)"), items, true),
            Status{});
  // The field is two columns wider than the item, so a and b are dropped.
  EXPECT_EQ(std::string_view(item, 5), "cdefg");
  // Narrower: its columns, then blanks.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(A2)"), items, true),
            Status{});
  // The z lies past the field and is not taken.
  EXPECT_EQ(std::string_view(item, 5), "xy   ");
}

TEST(ReadWithLayout, WrongItemKindIsError10) {
  using recordio::ItemKind;
  // Each kind of field is paired with the two kinds of item it does not accept.
  const std::pair<const char*, ItemKind> cases[] = {
      {"(I5)", ItemKind::real},        {"(I5)", ItemKind::character},
      {"(D20.10)", ItemKind::integer}, {"(D20.10)", ItemKind::character},
      {"(A)", ItemKind::integer},      {"(A)", ItemKind::real},
  };
  for (const auto& [layout, kind] : cases) {
    RunFiles run;
    // The text is a good number for I5 and D20.10, so the error can only come from the kind of the
    // item.
    recordio::Connection* in = run.input("    1\r\n");
    ASSERT_NE(in, nullptr);
    std::int32_t i = -1;
    double r = 7.0;
    char c[2] = {'#', '#'};
    const ItemRef item = kind == ItemKind::integer ? ItemRef::integer(i)
                         : kind == ItemKind::real  ? ItemRef::real(r)
                                                   : ItemRef::character(c);
    EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout(layout), {&item, 1}, true),
              Status::error(10))
        << layout;
    // All three variables are checked, not just the one in use, so a store to the wrong place
    // would show as well.
    EXPECT_EQ(i, -1);
    EXPECT_EQ(bits(r), 0x401C000000000000u);
    EXPECT_EQ(std::string_view(c, 2), "##");
  }
}

TEST(ReadWithLayout, FieldPastColumn1024IsError27) {
  RunFiles run;
  recordio::Connection* in = run.input("1\r\n2\r\n");
  ASSERT_NE(in, nullptr);
  std::int32_t value = -1;
  const ItemRef items[] = {ItemRef::integer(value)};
  // The field ends in column 1019 + 5 = 1024, the last one allowed. The record has a single
  // character, so the field is blank and reads as 0.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(1019X,I5)"), items, true),
            Status{});
  EXPECT_EQ(value, 0);  // columns 1020-1024, blank
  value = -1;
  // One column wider, the field ends in 1025: the error comes although the record is far shorter,
  // and the item keeps its mark.
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(1019X,I6)"), items, true),
            Status::error(27));
  EXPECT_EQ(value, -1);
}

// A layout given at run time reverts to its last outermost group and
// reads as many records as its items need.
TEST(ReadWithLayout, ReversionReadsFurtherRecords) {
  RunFiles run;
  // The first record fills I3 and both passes of the group, giving 1, 2 and 3. The four items left
  // go back to 2(1X,I1) alone, two per record: 4 and 5, then 6 and 7.
  recordio::Connection* in = run.input("  1 2 3\r\n 4 5\r\n 6 7\r\n999\r\n");
  ASSERT_NE(in, nullptr);
  const std::string text = std::string("(I3,") + "2(1X,I1))";
  const FieldLayout layout = parse_layout(text);
  ASSERT_TRUE(layout.valid);
  std::int32_t v[7] = {};
  const ItemRef items[] = {ItemRef::integer(v[0]), ItemRef::integer(v[1]), ItemRef::integer(v[2]),
                           ItemRef::integer(v[3]), ItemRef::integer(v[4]), ItemRef::integer(v[5]),
                           ItemRef::integer(v[6])};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, layout, items, true), Status{});
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], i + 1) << i;
  // Exactly three records were consumed.
  std::int32_t next = 0;
  const ItemRef one[] = {ItemRef::integer(next)};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(I3)"), one, true), Status{});
  EXPECT_EQ(next, 999);
}

TEST(ReadWithLayout, ReversionToStartAndEndOfFile) {
  RunFiles run;
  recordio::Connection* in = run.input(" 1\r\n 2\r\n");
  ASSERT_NE(in, nullptr);
  // With no inner group, (I2) starts again from its beginning, one item per record. The third item
  // finds no record, yet the two stored before it keep their new values.
  std::int32_t v[3] = {-1, -1, -1};
  const ItemRef items[] = {ItemRef::integer(v[0]), ItemRef::integer(v[1]), ItemRef::integer(v[2])};
  EXPECT_EQ(recordio::read_with_layout(run.files, *in, parse_layout("(I2)"), items, true),
            Status::end_of_file());
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], -1);
}

// ---- Conditions that end the run, in a child ----

// Runs body over a fresh RunFiles in a child; gives its exit status and output.
f05test::ChildResult in_child(const std::function<int(RunFiles&)>& body) {
  return f05test::run_child([&] {
    // Made inside the child, so the directory and the open units belong to the process whose run
    // ends.
    RunFiles run;
    // The result becomes the child's exit status: 0 for success, 10 when the file did not open, 11
    // and up for a failed check. Bodies return codes because a test failure recorded in a forked
    // child would not reach the parent.
    return body(run);
  });
}

TEST(ReadWithLayout, LayoutWithoutFieldIsFatalEvenWhenHandled) {
  const f05test::ChildResult result = in_child([](RunFiles& run) {
    recordio::Connection* in = run.input("5\r\n6\r\n");
    if (in == nullptr) return 10;
    // The I1 takes the first item. For the second, the layout reverts to 2(1X), which could repeat
    // for ever without taking it, so the run ends instead.
    std::int32_t v[2] = {-1, -1};
    const ItemRef items[] = {ItemRef::integer(v[0]), ItemRef::integer(v[1])};
    // The group reverted to takes no item.
    const Status status =
        recordio::read_with_layout(run.files, *in, parse_layout("(I1,2(1X))"), items, true);
    // The call asked to handle conditions itself, but an error in the layout ends the run all the
    // same.
    if (!status.ended()) return 11;
    if (v[0] != 5 || v[1] != -1) return 12;
    return 0;
  });
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.output.starts_with("*ERR* FM-19")) << result.output;
}

// READs that end the run: the item is left as it was and the diagnostic
// names the condition.
constexpr recordio::LayoutElement kUnsoundElements[] = {
    // The inner group claims more elements than the layout holds.
    {recordio::ElementKind::group, 1, 0, 0, 2},
    {recordio::ElementKind::integer, 1, 1, 0, 0},
    {recordio::ElementKind::group, 2, 0, 0, 9}};

TEST(ReadWithLayout, RunEndingReadsLeaveTheItem) {
  // An unsound hand-made layout becomes one without elements, so it gives the same diagnostic as a
  // layout of skips only. The bad field ends the run because the caller does not handle
  // conditions; when handled, it would come back as an error status.
  const struct {
    const char* what;
    const char* record;
    FieldLayout layout;
    bool handles_conditions;
    const char* diagnostic;
  } cases[] = {
      {"a layout with no data element", "5\r\n", parse_layout("(5X)"), true, "*ERR* FM-19"},
      {"an unsound hand-made layout", "5\r\n", FieldLayout(kUnsoundElements), true, "*ERR* FM-19"},
      {"an unhandled field error", "  abc\r\n", parse_layout("(I5)"), false, "*ERR* IO-07"},
  };
  for (const auto& c : cases) {
    const f05test::ChildResult result = in_child([&c](RunFiles& run) {
      recordio::Connection* in = run.input(c.record);
      if (in == nullptr) return 10;
      std::int32_t v = -1;
      const ItemRef items[] = {ItemRef::integer(v)};
      const Status status =
          recordio::read_with_layout(run.files, *in, c.layout, items, c.handles_conditions);
      // Both must hold: the run has ended and the item still has its mark.
      return status.ended() && v == -1 ? 0 : 11;
    });
    ASSERT_TRUE(result.exited()) << c.what;
    EXPECT_EQ(result.exit_status, 0) << c.what;
    EXPECT_TRUE(result.output.starts_with(c.diagnostic)) << c.what << ": " << result.output;
  }
}

// ---- WRITE ----

TEST(WriteWithLayout, CountLineAndAtomLinesEndInCrLf) {
  RunFiles run;
  recordio::Connection* out = run.output();
  ASSERT_NE(out, nullptr);
  const ItemValue count[] = {ItemValue::integer(2)};
  EXPECT_EQ(recordio::write_with_layout(run.files, *out, kCountLine, count), Status{});
  const ItemValue first[] = {ItemValue::integer(1), ItemValue::character("H "),
                             ItemValue::real(0.0), ItemValue::real(1.5), ItemValue::real(-0.5)};
  EXPECT_EQ(recordio::write_with_layout(run.files, *out, kAtomLine, first), Status{});
  // 123.456000 and -12.500000 fill their ten columns exactly. 1000.000000 would need eleven, so
  // that field is filled with asterisks.
  const ItemValue second[] = {ItemValue::integer(12), ItemValue::character("Fe"),
                              ItemValue::real(123.456), ItemValue::real(-12.5),
                              ItemValue::real(1000.0)};
  EXPECT_EQ(recordio::write_with_layout(run.files, *out, kAtomLine, second), Status{});
  // The run is ended before the file is read back, and its result of 0 is part of the check.
  EXPECT_EQ(run.files.end_run(), 0);
  EXPECT_EQ(run.written(),
            "     2\r\n"
            "     1 H       0.000000    1.500000   -0.500000\r\n"
            "    12 Fe    123.456000  -12.500000  **********\r\n");
}

TEST(WriteWithLayout, ReversionWritesFurtherRecords) {
  RunFiles run;
  recordio::Connection* out = run.output();
  ASSERT_NE(out, nullptr);
  // Three values for two fields: the third starts a second record from the beginning of the
  // layout. That record stops after its I2, with no trailing blank for the 1X.
  const ItemValue values[] = {ItemValue::integer(1), ItemValue::integer(2), ItemValue::integer(3)};
  EXPECT_EQ(recordio::write_with_layout(run.files, *out, parse_layout("(I2,1X,I1)"), values),
            Status{});
  EXPECT_EQ(run.files.end_run(), 0);
  EXPECT_EQ(run.written(), " 1 2\r\n 3\r\n");
}

TEST(WriteWithLayout, FieldPastColumn1024EndsTheRun) {
  const f05test::ChildResult result = in_child([](RunFiles& run) {
    recordio::Connection* out = run.output();
    if (out == nullptr) return 10;
    const ItemValue values[] = {ItemValue::integer(1)};
    // The field would cover columns 1022 to 1025. WRITE has no argument for handling conditions,
    // so what READ can return as error 27 ends the run here.
    const Status status =
        recordio::write_with_layout(run.files, *out, parse_layout("(1021X,I4)"), values);
    if (!status.ended()) return 11;
    // The file must stay empty: no part of the failed record is written.
    return run.written().empty() ? 0 : 12;
  });
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.output.starts_with("*ERR* IO-27")) << result.output;
}

TEST(WriteWithLayout, WrongValueKindEndsTheRun) {
  const f05test::ChildResult result = in_child([](RunFiles& run) {
    recordio::Connection* out = run.output();
    if (out == nullptr) return 10;
    // A real value for the I4 field, though 5.0 is a whole number: the kind decides, and nothing
    // is converted.
    const ItemValue values[] = {ItemValue::real(5.0)};
    return recordio::write_with_layout(run.files, *out, kCountLine, values).ended() ? 0 : 11;
  });
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_status, 0);
  // The same condition that a handled READ returns as error 10.
  EXPECT_TRUE(result.output.starts_with("*ERR* IO-10")) << result.output;
}

}  // namespace
