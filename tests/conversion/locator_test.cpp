// The locator's counter and console reports, on real files.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "stages.h"

namespace {

std::string records(int count, const std::string& record) {
  std::string text;
  for (int i = 0; i < count; ++i) text += record + "\r\n";
  return text;
}

// 'D' in columns 17, 37 and 57, the given byte in column 65.
std::string signature(char last = '1') {
  std::string record(65, ' ');
  // Index 16 is column 17; the record is just long enough for column 65, which holds the last
  // digit of the tag.
  record[16] = record[36] = record[56] = 'D';
  record[64] = last;
  return record;
}

struct LocatorCase {
  const char* name;
  std::string file;
  // Without a signature this is the number of records less one, pointing at the last record: 10
  // records give 9, an empty file gives -1.
  std::int32_t records_before;
  std::string console;
};

// Shown by name, also where the test list prints the parameter.
void PrintTo(const LocatorCase& c, std::ostream* out) { *out << c.name; }

class Locator : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(Locator, CountsTheRecordsBeforeTheSignature) {
  recordio_test::Harness h;
  h.write("F05", GetParam().file);
  ASSERT_NE(h.open_input("F05"), nullptr);
  std::int32_t records_before = 0;
  // The call gives true on a miss as well; the miss shows in the console report and in the exit
  // status of 1 from end_run().
  ASSERT_TRUE(conversion::locate_coordinate_block(h.files, {'D', 'D', 'D', '1'}, records_before));
  EXPECT_EQ(records_before, GetParam().records_before);
  ASSERT_FALSE(h.files.ended());
  ASSERT_EQ(h.files.end_run(), GetParam().console.empty() ? 0 : 1);
  EXPECT_EQ(h.console(), GetParam().console);
}

const std::string kNotFound = "*** Data Not Found ***\r\n";

// A signature cut to 60 columns has a blank in column 65 and does not match. Of two signatures the
// first counts, and records ended by LF alone are found like those ended by CR LF.
INSTANTIATE_TEST_SUITE_P(
    Files, Locator,
    ::testing::Values(
        LocatorCase{"FirstRecord", signature() + "\r\n" + records(3, "x"), 0, ""},
        LocatorCase{"AfterThreeRecords", records(3, "x") + signature() + "\r\n", 3, ""},
        LocatorCase{"FirstOfTwo", records(2, "x") + signature() + "\n" + signature() + "\n", 2, ""},
        LocatorCase{"TenRecordsWithoutOne", records(10, "x"), 9, kNotFound},
        LocatorCase{"EmptyFile", "", -1, kNotFound},
        LocatorCase{"LastColumnTwo", records(1, signature('2')), 0, kNotFound},
        LocatorCase{"ShortLineIsBlankPadded", records(4, signature().substr(0, 60)), 3, kNotFound},
        LocatorCase{"LowerCaseLetters",
                    records(1, "x") + "                d                   d"
                                      "                   d       1\r\n",
                    1, kNotFound}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LocatorFault, RefusedReadIsAReadErrorAndTheRunGoesOn) {
  recordio_test::Harness h;
  h.write("F05", records(3, "x"));
  ASSERT_NE(h.open_input("F05"), nullptr);
  // The first read fails, so no record is counted and the result is the -1 of an empty file. The
  // read error is reported first, then the miss, and the function still returns true.
  h.system.fail(platform::testing::Call::read, 1, platform::testing::Fault::refused(EIO));
  std::int32_t records_before = 0;
  EXPECT_TRUE(conversion::locate_coordinate_block(h.files, {'D', 'D', 'D', '1'}, records_before));
  EXPECT_EQ(records_before, -1);
  EXPECT_FALSE(h.files.ended());
  EXPECT_EQ(h.files.end_run(), 1);
  EXPECT_EQ(h.console(), "*** Read Error ***\r\n" + kNotFound);
}

}  // namespace
