// The field decoders on a record view: integer, real (its normalised
// decimal form, then the double) and character fields.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "recordio/decode.h"

namespace {

using recordio::DecimalForm;
using recordio::Decoded;
using recordio::RecordView;

// The length comes from the string, not from a terminator, so a NUL inside a record does not cut
// it short.
RecordView view(const std::string& record) {
  return RecordView(record.data(), static_cast<std::uint32_t>(record.size()));
}

// The text right-justified in width columns, its own blanks kept.
std::string right(std::string_view text, std::size_t width = 20) {
  // The text must not be longer than width: the subtraction is unsigned and would wrap to a count
  // so large that std::string throws. Trailing blanks in the text count as text, so "- " puts the
  // sign in column 19 and a blank in column 20.
  return std::string(width - text.size(), ' ') + std::string(text);
}

// ---- Integer fields ----

struct IntegerCase {
  const char* field;
  std::uint32_t width;
  std::int32_t value;  // when error is 0
  // 0 for a good field, 7 for malformed text, 37 for a number outside 32 bits.
  int error;
};

const IntegerCase kIntegerCases[] = {
    // Blanks are ignored wherever they stand; blanks only give 0.
    {"    0", 5, 0, 0},
    {"0    ", 5, 0, 0},
    {"  0  ", 5, 0, 0},
    {"     ", 5, 0, 0},
    {"   -5", 5, -5, 0},
    {"-   5", 5, -5, 0},
    {"  - 5", 5, -5, 0},
    {"1 2 3", 5, 123, 0},
    {"-9999", 5, -9999, 0},
    {"99999", 5, 99999, 0},
    {"  7", 3, 7, 0},
    {"7  ", 3, 7, 0},
    {" 7 ", 3, 7, 0},
    {"  +12", 5, 12, 0},
    // A sign with nothing after it, a second sign, a point, a letter, a tab.
    {"    -", 5, 0, 7},
    {"  +  ", 5, 0, 7},
    {"  1.0", 5, 0, 7},
    {"   1e", 5, 0, 7},
    {"5-   ", 5, 0, 7},
    {"abc", 3, 0, 7},
    {"  \t  ", 5, 0, 7},
    {"--5", 3, 0, 7},
    // The 32-bit limits: accumulation toward the sign reaches -2147483648.
    {"-2147483648", 11, INT32_MIN, 0},
    {" 2147483647", 11, INT32_MAX, 0},
    {" 2147483648", 11, 0, 37},
    {"-2147483649", 11, 0, 37},
    {"999999999999999999999999", 24, 0, 37},
    // Malformed wins over overflow, wherever the bad character stands.
    {"99999999999x", 12, 0, 7},
    {"x99999999999", 12, 0, 7},
};

TEST(IntegerField, Table) {
  for (const IntegerCase& c : kIntegerCases) {
    const std::string record(c.field);
    const Decoded<std::int32_t> got = recordio::decode_int_field(view(record), 1, c.width);
    EXPECT_EQ(got.error, c.error) << '"' << c.field << '"';
    // In the rows that expect an error the table's 0 is only a filler, so the decoded value is
    // compared on success alone.
    if (c.error == 0) {
      EXPECT_EQ(got.value, c.value) << '"' << c.field << '"';
    }
  }
}

// The field covers columns 1 to 5 but the line ends at 2. Columns 3 to 5 read as blanks, and since
// blanks are ignored and not taken as zeros, the result is 12 and not 12000.
TEST(IntegerField, ColumnsPastTheLineAreBlanks) {
  const std::string record = "12";
  const Decoded<std::int32_t> got = recordio::decode_int_field(view(record), 1, 5);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.value, 12);
  // Columns 600 to 604 lie wholly past the line yet inside the 1024 limit, so this is a blank
  // field worth 0, not an error.
  EXPECT_EQ(recordio::decode_int_field(view(record), 600, 5).value, 0);
}

TEST(IntegerField, FieldPastColumn1024IsError27) {
  const std::string record(1024, '1');
  // The last column is start + width - 1: 1022 + 3 - 1 = 1024 still fits, while a start at 1023
  // ends at 1025 and fails even though its first two columns exist.
  EXPECT_EQ(recordio::decode_int_field(view(record), 1022, 3).error, 0);
  EXPECT_EQ(recordio::decode_int_field(view(record), 1023, 3).error, 27);
  EXPECT_EQ(recordio::decode_int_field(view(record), 5000, 1).error, 27);
}

// ---- Real fields: the normalised decimal form ----

struct FormCase {
  std::string field;   // the whole field, all its columns
  const char* digits;  // the digit string; "" for a zero mantissa
  // The value is 0.DIGITS times ten to this power: "1.5E2" is 0.15 x 10^3, so digits "15" and
  // point 3.
  std::int32_t point;
  bool negative;
  bool q;
};

// digit_count bounds the copy, so digits is never read as a terminated string and a zero mantissa
// gives "".
std::string digits_of(const DecimalForm& form) {
  return std::string(form.digits.data(), form.digit_count);
}

// A mantissa without a point has its last 10 digits taken as the fraction, so the point position
// is the digit count less 10: 11 digits give 1, 10 give 0, and "15" gives -8. With a written
// point, leading zeros and the exponent both move it: 0.0000012345D-03 has five zeros after the
// point, so -5 - 3 = -8.
const FormCase kWorkedExamples[] = {
    {right("-0.1234567890D+01"), "1234567890", 1, true, false},
    {right("0.0000012345D-03"), "12345", -8, false, false},
    {right("12345678901"), "12345678901", 1, false, false},
    {right("1234567890"), "1234567890", 0, false, false},
    {right("15"), "15", -8, false, false},
    {right("1.5"), "15", 1, false, false},
    {right("1.5E2"), "15", 3, false, false},
    {right("1.5e2"), "15", 3, false, false},
    {right("1.5D+2"), "15", 3, false, false},
    {right("1.5d2"), "15", 3, false, false},
    {right("1.5Q2"), "15", 3, false, true},
    {right("1.5q2"), "15", 3, false, true},
    {right("1.5+2"), "15", 3, false, false},
    {right("1.5 D 2"), "15", 3, false, false},
    {right("1.5-2"), "15", -1, false, false},
    {right("1.5D-2"), "15", -1, false, false},
    {right("1.5 d -2"), "15", -1, false, false},
    {right("- 15"), "15", -8, true, false},
    // The text may stand anywhere in the field.
    {"1.5                 ", "15", 1, false, false},
    {"   1.5E2            ", "15", 3, false, false},
    // A blank after the exponent letter: exponent 0.
    {right("1.5D "), "15", 1, false, false},
};

TEST(RealField, WorkedExamples) {
  for (const FormCase& c : kWorkedExamples) {
    // The 10 is the count of implied fraction digits. It matters only for a mantissa with no
    // written point: "15" ends at -8 but "1.5" at 1 under the same argument.
    const Decoded<DecimalForm> got = recordio::normalize_real_field(c.field, 10);
    ASSERT_EQ(got.error, 0) << '"' << c.field << '"';
    EXPECT_EQ(digits_of(got.value), c.digits) << '"' << c.field << '"';
    EXPECT_EQ(got.value.point_position, c.point) << '"' << c.field << '"';
    EXPECT_EQ(got.value.negative, c.negative) << '"' << c.field << '"';
    EXPECT_EQ(got.value.q_exponent, c.q) << '"' << c.field << '"';
  }
}

// The sign is dropped with the digits, so "-0.0" is not negative. An exponent at either 32-bit
// limit is no error here, because there is no digit for it to move out of range.
TEST(RealField, ZeroMantissaHasNoDigitsAndNoSign) {
  const std::string fields[] = {
      std::string(20, ' '),
      right("-0.0"),
      right("-0"),
      right("- "),
      right("0D+05"),
      right(". "),
      right("0.0D2147483647"),
      right("-0.000D-2147483648"),
      // A sign or a point with blanks after it, the text at the left.
      "-                   ",
      "+.                  ",
  };
  for (const std::string& field : fields) {
    const Decoded<DecimalForm> got = recordio::normalize_real_field(field, 10);
    EXPECT_EQ(got.error, 0) << '"' << field << '"';
    EXPECT_EQ(got.value.digit_count, 0) << '"' << field << '"';
    EXPECT_FALSE(got.value.negative) << '"' << field << '"';
  }
}

TEST(RealField, MalformedIsError7) {
  // A sign, point or exponent letter that ends in the last column is malformed; followed by even
  // one blank it is accepted. So "-" fails here while "- " is zero above, and "1.5D" fails while
  // "1.5D " means exponent 0. An exponent that does not itself fit 32 bits is also error 7, not
  // 38.
  const std::string fields[] = {
      right("-"),
      right("."),
      right("+."),
      right("1.5X"),
      right("1..5"),
      right("1.5D+-2"),
      right("1,5"),
      right("--1.5"),
      right("1.5D"),
      right("1.5+"),
      right("1.5-"),
      right("1.5E 2.0"),
      right("D5"),
      right("-E5"),
      right("1.5\t"),
      right("1.5D2147483648"),
      right("1.5D-2147483649"),
      "1.5X                ",
  };
  for (const std::string& field : fields) {
    EXPECT_EQ(recordio::normalize_real_field(field, 10).error, 7) << '"' << field << '"';
  }
}

TEST(RealField, OnlyTwentyDigitsAreKept) {
  // With 10 implied fraction digits, 25 - 10 = 15 digits stand before the point. Counting only the
  // 20 kept digits would give 10, wrong by a factor of 100000.
  const std::string field = "1234567890123456789012345";  // 25 digits, no point
  const Decoded<DecimalForm> got = recordio::normalize_real_field(field, 10);
  ASSERT_EQ(got.error, 0);
  EXPECT_EQ(digits_of(got.value), "12345678901234567890");
  EXPECT_EQ(got.value.point_position, 15);  // the dropped digits still place the point
}

TEST(RealField, LeadingZerosMoveThePoint) {
  const Decoded<DecimalForm> got = recordio::normalize_real_field(right("000.00120"), 10);
  ASSERT_EQ(got.error, 0);
  EXPECT_EQ(digits_of(got.value), "120");
  // 0.00120 is 0.120 x 10^-2. Leading zeros are left out of the digits and the trailing zero
  // stays.
  EXPECT_EQ(got.value.point_position, -2);
}

// The point position is computed wide: beyond 32 bits it is the range
// condition when a digit is not zero, whatever the sign of the excess.
TEST(RealField, PointPositionBeyond32BitsIsError38) {
  // Two digits before the point plus 2147483647 is 2147483649, past the top. On the next line one
  // zero after the point gives -1 - 2147483648, just past the bottom.
  EXPECT_EQ(recordio::normalize_real_field(right("10.D2147483647"), 10).error, 38);
  EXPECT_EQ(recordio::normalize_real_field(right("0.01D-2147483648"), 10).error, 38);
  // Just inside the limits, the form is handed on.
  const Decoded<DecimalForm> top = recordio::normalize_real_field(right("1.D2147483646"), 10);
  // 1 + 2147483646 is exactly INT32_MAX; below, 0 - 2147483648 is exactly INT32_MIN.
  EXPECT_EQ(top.error, 0);
  EXPECT_EQ(top.value.point_position, INT32_MAX);
  const Decoded<DecimalForm> bottom = recordio::normalize_real_field(right("0.1D-2147483648"), 10);
  EXPECT_EQ(bottom.error, 0);
  EXPECT_EQ(bottom.value.point_position, INT32_MIN);
}

// ---- Real fields: the double ----

struct RealCase {
  const char* text;    // right-justified in 20 columns
  std::uint64_t bits;  // when error is 0
  int error;
};

// The error 38 rows cover both ends: 1.0D309 is above the largest double and 1.0D-400 is below the
// smallest subnormal, which is reported and not turned into zero.
const RealCase kRealCases[] = {
    {"", 0x0000000000000000, 0},
    {"-0.0", 0x0000000000000000, 0},
    {"-0", 0x0000000000000000, 0},
    {"- ", 0x0000000000000000, 0},
    {"1.5D ", 0x3FF8000000000000, 0},
    {"1.5", 0x3FF8000000000000, 0},
    {"1.5E2", 0x4062C00000000000, 0},
    {"-1.2345678901D+00", 0xBFF3C0CA428ABD53, 0},
    {"365.4088945357", 0x4076D68AD4FF2584, 0},
    {"-365.4088945357", 0xC076D68AD4FF2584, 0},
    {"433.1476128738", 0x407B125C9F511708, 0},
    {"0.1", 0x3FB999999999999A, 0},
    {"1.0D308", 0x7FE1CCF385EBC8A0, 0},
    {"1.0D309", 0, 38},
    {"1.0D-400", 0, 38},
    {"10.D2147483647", 0, 38},
    {"0.01D-2147483648", 0, 38},
    {"1.5X", 0, 7},
    {"1.5D", 0, 7},
};

TEST(RealField, Table) {
  for (const RealCase& c : kRealCases) {
    const std::string record = right(c.text);
    const Decoded<double> got = recordio::decode_real_field(view(record), 1, 20, 10);
    EXPECT_EQ(got.error, c.error) << '"' << c.text << '"';
    if (c.error == 0) {
      // Comparing bits demands the exactly rounded double and tells -0.0 from 0.0, which == would
      // treat as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), c.bits) << '"' << c.text << '"';
    }
  }
}

TEST(RealField, FieldsOfACoordinateRecord) {
  // The fields touch without separators: columns 1-20, 21-40 and 41-60 hold the reals and 61-65
  // the integer, so a start off by one would read a neighbour's text.
  const std::string record = right("1.0") + right("-2.5D+01") + right("0.3") + "    7";
  const auto x = recordio::decode_real_field(view(record), 1, 20, 10);
  const auto y = recordio::decode_real_field(view(record), 21, 20, 10);
  const auto z = recordio::decode_real_field(view(record), 41, 20, 10);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(x.value), 0x3FF0000000000000u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(y.value), 0xC039000000000000u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(z.value), 0x3FD3333333333333u);
  EXPECT_EQ(recordio::decode_int_field(view(record), 61, 5).value, 7);
}

TEST(RealField, FieldPastColumn1024IsError27) {
  const std::string record(1024, '1');
  // 1005 + 20 - 1 = 1024 is the last start at which a field 20 columns wide fits.
  EXPECT_EQ(recordio::decode_real_field(view(record), 1005, 20, 10).error, 0);
  EXPECT_EQ(recordio::decode_real_field(view(record), 1006, 20, 10).error, 27);
}

// ---- Character fields ----

TEST(CharacterField, BlankPaddedToItsLength) {
  struct Case {
    std::string record;
    const char* expected;  // five bytes
  } const cases[] = {
      {"", "     "},
      {"AB", "AB   "},
      {"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH", "abcde"},
      {"a\tb\x7f\xe9", "a\tb\x7f\xe9"},
  };
  for (const Case& c : cases) {
    // The size of item sets the field width. The '#' filler shows any byte the decoder fails to
    // overwrite when it pads a short or empty record.
    char item[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(recordio::decode_char_field(view(c.record), 1, item), 0);
    EXPECT_EQ(std::string_view(item, 5), std::string_view(c.expected, 5)) << c.record;
  }
}

TEST(CharacterField, NulAndBlanksCopiedAsTheyStand) {
  // The explicit length 5 is needed because a string built from the bare literal would stop at the
  // NUL.
  const std::string record("  \0x ", 5);
  char item[5] = {};
  EXPECT_EQ(recordio::decode_char_field(view(record), 1, item), 0);
  EXPECT_EQ(std::string_view(item, 5), record);
}

TEST(CharacterField, PastColumn1024IsError27AndItemUnchanged) {
  const std::string record(1024, 'z');
  char item[2] = {'a', 'b'};
  EXPECT_EQ(recordio::decode_char_field(view(record), 1024, std::span<char>(item, 1)), 0);
  EXPECT_EQ(item[0], 'z');
  // Puts back the byte the good call above wrote. The record is all 'z', so a decoder that copied
  // column 1024 before noticing that 1025 is too far would leave a 'z' here.
  item[0] = 'a';
  EXPECT_EQ(recordio::decode_char_field(view(record), 1024, item), 27);
  EXPECT_EQ(std::string_view(item, 2), "ab");
}

}  // namespace
