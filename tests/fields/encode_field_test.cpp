// The field editors, and encode_record's walk: high-water mark, groups,
// reversion, the layout that takes no value, errors 27 and 10.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bits.h"
#include "recordio/encode.h"
#include "record_helpers.h"

namespace {

using f05test::Collect;
using f05test::from_bits;
using recordio::EncodeResult;
using recordio::FieldLayout;
using recordio::ItemValue;
using recordio::parse_layout;

// The field is handed over already sized, since the editor takes its width from the span it is
// given. The fill differs from every expected field, so a column left unwritten shows up.
std::string edit_int(std::int32_t value, std::size_t width) {
  std::string field(width, '#');
  recordio::encode_int_field(value, field);
  return field;
}

std::string edit_char(std::string_view value, std::size_t width) {
  std::string field(width, '#');
  recordio::encode_char_field(value, field);
  return field;
}

// The arguments here follow the order of Fw.d, width before digits, while encode_real_field takes
// the digits before the field. Swapping them would still compile.
std::string edit_real(double value, std::size_t width, std::uint32_t digits) {
  std::string field(width, '#');
  recordio::encode_real_field(value, digits, field);
  return field;
}

TEST(IntegerEdit, I4) {
  struct Case {
    std::int32_t value;
    const char* field;
  } const cases[] = {
      {0, "   0"},    {7, "   7"},     {9999, "9999"},      {10000, "****"},     {-1, "  -1"},
      {-999, "-999"}, {-1000, "****"}, {INT32_MAX, "****"}, {INT32_MIN, "****"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_int(c.value, 4), c.field) << c.value;
}

TEST(IntegerEdit, ThirtyTwoBitLimitsFitTheirWidth) {
  // This limit has no positive counterpart in 32 bits, so an editor that negates in that type
  // would overflow. Its ten digits and sign need exactly 11 columns.
  EXPECT_EQ(edit_int(INT32_MIN, 11), "-2147483648");
  EXPECT_EQ(edit_int(INT32_MIN, 10), "**********");
  EXPECT_EQ(edit_int(INT32_MAX, 12), "  2147483647");
  EXPECT_EQ(edit_int(5, 1), "5");
  EXPECT_EQ(edit_int(-5, 1), "*");
}

TEST(CharacterEdit, A2AndOtherWidths) {
  EXPECT_EQ(edit_char("Fe", 2), "Fe");
  EXPECT_EQ(edit_char("H ", 2), "H ");
  EXPECT_EQ(edit_char(std::string_view("\0\0", 2), 2), std::string("\0\0", 2));
  EXPECT_EQ(edit_char("\xff\x80", 2), "\xff\x80");
  EXPECT_EQ(edit_char("Fe", 5), "   Fe");  // right-justified when shorter
  EXPECT_EQ(edit_char("Fe", 1), "F");      // its first w bytes when longer
  EXPECT_EQ(edit_char("", 3), "   ");
}

TEST(CharacterEdit, FirstWBytesAtEveryWidth) {
  // Short fields and long ones are copied differently.
  const std::string_view value = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Width 0 is included, where the field is empty and nothing may be written. At each width up to
  // 26 the value is once exactly as long as the field and once the full alphabet.
  for (std::size_t w = 0; w <= value.size(); ++w) {
    EXPECT_EQ(edit_char(value.substr(0, w), w), value.substr(0, w)) << "A" << w;  // as long
    EXPECT_EQ(edit_char(value, w), value.substr(0, w)) << "A" << w;               // longer
  }
}

TEST(RealEdit, F10_6) {
  struct Case {
    double value;
    const char* field;
  } const cases[] = {
      {0.0, "  0.000000"},
      {-0.0, "  0.000000"},
      {0.5, "  0.500000"},
      {-0.5, " -0.500000"},
      {123.456, "123.456000"},
      {-12.5, "-12.500000"},
      {999.999999, "999.999999"},
      {999.9999996, "**********"},  // rounds to 1000.000000
      {-99.9999994, "-99.999999"},
      {-99.9999996, "**********"},  // rounds to -100.000000
      {9.9999996, " 10.000000"},    // a carry makes a new digit
      {-0.9999996, " -1.000000"},
      {-0.0000004, "  0.000000"},  // rounds to zero: no minus sign
      {-0.0000006, " -0.000001"},
      {0.0078125, "  0.007813"},  // halfway rounds away from zero
      {1.0E300, "**********"},
      {1.0E-300, "  0.000000"},
      {from_bits(0x7FF8000000000000), "       nan"},
      {from_bits(0xFFF8000000000000), "      -nan"},
      {from_bits(0x7FF0000000000000), "       inf"},
      {from_bits(0xFFF0000000000000), "      -inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_real(c.value, 10, 6), c.field) << std::bit_cast<std::uint64_t>(c.value);
  }
}

// The leading "0" goes only when the field is one column short for it.
TEST(RealEdit, LeadingZeroDroppedOnlyWhenTooNarrow) {
  // Six digits, the point and the zero make eight columns, so the zero stays. At 7 it goes, and at
  // 6 even ".500000" is too long. A minus sign moves each of these limits up by one.
  EXPECT_EQ(edit_real(0.5, 8, 6), "0.500000");
  EXPECT_EQ(edit_real(0.5, 7, 6), ".500000");
  EXPECT_EQ(edit_real(-0.5, 8, 6), "-.500000");
  EXPECT_EQ(edit_real(0.5, 6, 6), "******");
  EXPECT_EQ(edit_real(1.5, 7, 6), "*******");  // not a zero to drop
  // "0." would need two columns. Dropping the zero leaves only the point, which is still accepted
  // as the field and not turned into an asterisk.
  EXPECT_EQ(edit_real(0.0, 1, 0), ".");
}

TEST(RealEdit, IntegerPartAndNoFraction) {
  // With no fraction digits the decimal point is still written and still takes a column.
  EXPECT_EQ(edit_real(1200.0, 6, 0), " 1200.");
  EXPECT_EQ(edit_real(-7.5, 4, 0), " -8.");
  // Seventeen integer digits, the point and two fraction digits fill all 20 columns, with zeros
  // after the leading 1.
  EXPECT_EQ(edit_real(1.0E16, 20, 2), "10000000000000000.00");
  EXPECT_EQ(edit_real(from_bits(0x7FF8000000000000), 2, 6), "**");
  EXPECT_EQ(edit_real(from_bits(0xFFF0000000000000), 3, 6), "***");
  // The digit count plays no part for an infinity, which needs only its three letters. The finite
  // 1.0 in the next check would need 202 columns, so it gives asterisks.
  EXPECT_EQ(edit_real(from_bits(0x7FF0000000000000), 3, 200), "inf");
  EXPECT_EQ(edit_real(1.0, 5, 200), "*****");
}

// ---- encode_record ----

struct Encoded {
  // Holds both outcomes of one call, as a test may need to see that an error came with no record,
  // or after records already given.
  EncodeResult result;
  std::vector<std::string> records;
};

// The values stay alive in this parameter for the whole call, and the records are copied out of
// the sink before it goes away.
Encoded encode(const FieldLayout& layout, std::vector<ItemValue> values) {
  Collect sink;
  const EncodeResult result = recordio::encode_record(layout, values, sink);
  return {result, sink.records};
}

std::vector<ItemValue> integers(std::initializer_list<std::int32_t> list) {
  std::vector<ItemValue> values;
  for (std::int32_t v : list) values.push_back(ItemValue::integer(v));
  return values;
}

// Both layouts are parsed at compile time, so parse_layout has to stay usable in constant
// expressions or this no longer builds.
constexpr FieldLayout kCountLine = parse_layout("(2X,I4)");
constexpr FieldLayout kAtomLine = parse_layout("(2X,I4,1X,A2,2X,3(2X,F10.6))");

TEST(EncodeRecord, CountLine) {
  // Two skipped columns and a field of four give six bytes, even for a value of one digit.
  EXPECT_EQ(encode(kCountLine, integers({5})).records, std::vector<std::string>{"     5"});
  EXPECT_EQ(encode(kCountLine, integers({0})).records, std::vector<std::string>{"     0"});
}

TEST(EncodeRecord, AtomLinesByteForByte) {
  const Encoded first =
      encode(kAtomLine, {ItemValue::integer(1), ItemValue::character("H "), ItemValue::real(0.0),
                         ItemValue::real(1.5), ItemValue::real(-0.5)});
  EXPECT_EQ(first.result.number, 0);
  ASSERT_EQ(first.records.size(), 1u);
  EXPECT_EQ(first.records[0], "     1 H       0.000000    1.500000   -0.500000");
  EXPECT_EQ(first.records[0].size(), 47u);

  const Encoded second = encode(
      kAtomLine, {ItemValue::integer(12), ItemValue::character("Fe"), ItemValue::real(123.456),
                  ItemValue::real(-12.5), ItemValue::real(1000.0)});
  ASSERT_EQ(second.records.size(), 1u);
  EXPECT_EQ(second.records[0], "    12 Fe    123.456000  -12.500000  **********");
}

TEST(EncodeRecord, NulSymbolKeepsTheLineAt47) {
  const Encoded line =
      encode(kAtomLine, {ItemValue::integer(3), ItemValue::character(std::string_view("\0\0", 2)),
                         ItemValue::real(1.0), ItemValue::real(2.0), ItemValue::real(3.0)});
  ASSERT_EQ(line.records.size(), 1u);
  EXPECT_EQ(line.records[0], std::string("     3 \0\0      1.000000    2.000000    3.000000", 47));
}

TEST(EncodeRecord, SkipAfterLastFieldDoesNotLengthen) {
  EXPECT_EQ(encode(parse_layout("(2X,I4,5X)"), integers({42})).records,
            std::vector<std::string>{"    42"});
  // Stopping at a data element with no value left: the skips before it
  // are applied, but only fields count toward the length.
  EXPECT_EQ(encode(parse_layout("(I1,3X,I1)"), integers({7})).records,
            std::vector<std::string>{"7"});
  // No values still make one record, and it is empty: the 2X moves the column, but no field is
  // placed to give the record a length.
  EXPECT_EQ(encode(kCountLine, {}).records, std::vector<std::string>{""});
}

TEST(EncodeRecord, SkippedColumnsBetweenFieldsAreBlanks) {
  EXPECT_EQ(encode(parse_layout("(I1,4X,I1,2(1X,A))"),
                   {ItemValue::integer(1), ItemValue::integer(2), ItemValue::character("ab"),
                    ItemValue::character("c")})
                .records,
            std::vector<std::string>{"1    2 ab c"});
}

TEST(EncodeRecord, RevertsToLastOutermostGroup) {
  // The I3 is used once. Values 4 to 8 go through 2(1X,I1) alone, two to a record, and the last
  // record ends after 8 because the skip that follows places no field.
  const Encoded grouped = encode(parse_layout("(I3,2(1X,I1))"), integers({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(grouped.result.number, 0);
  EXPECT_EQ(grouped.records, (std::vector<std::string>{"  1 2 3", " 4 5", " 6 7", " 8"}));

  // Nested: the walk reverts to the outermost group, with its count.
  const Encoded nested =
      encode(parse_layout("(I1,2(2(I1),1X),I2)"), integers({1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2}));
  // The first pass places 1, then 23 and 45 each followed by a blank, then 6 in two columns. The
  // second starts at the group, so 78 and 91 take the pairs and 2 goes to the I2.
  EXPECT_EQ(nested.records, (std::vector<std::string>{"123 45  6", "78 91  2"}));
}

TEST(EncodeRecord, RevertsToStartWithoutGroup) {
  EXPECT_EQ(encode(parse_layout("(I2,1X,I1)"), integers({1, 2, 3})).records,
            (std::vector<std::string>{" 1 2", " 3"}));
}

TEST(EncodeRecord, LayoutWithoutDataElementIsFatal) {
  const Encoded none = encode(parse_layout("(5X)"), integers({1}));
  EXPECT_EQ(none.result.kind, recordio::ConditionKind::fatal);
  EXPECT_EQ(none.result.group, recordio::Group::fm);
  EXPECT_EQ(none.result.number, 19);
  EXPECT_TRUE(none.records.empty());

  // The first record is given at the reversion; the group reverted to
  // takes no value, so the second pass is the fatal error.
  const Encoded after = encode(parse_layout("(I1,2(1X))"), integers({1, 2}));
  EXPECT_EQ(after.result.number, 19);
  EXPECT_EQ(after.records, std::vector<std::string>{"1"});

  // With no value at all, nothing is asked of the layout.
  EXPECT_EQ(encode(parse_layout("(5X)"), {}).result.number, 0);
  // A layout that is not valid is the same fatal error, and so is a
  // hand-made one whose group runs past the end.
  EXPECT_EQ(encode(parse_layout("(I5,)"), integers({1})).result.number, 19);
  const recordio::LayoutElement past_the_end[] = {{recordio::ElementKind::group, 1, 0, 0, 2},
                                                  {recordio::ElementKind::integer, 1, 1, 0, 0},
                                                  {recordio::ElementKind::group, 2, 0, 0, 9}};
  const Encoded unsound = encode(FieldLayout(past_the_end), integers({1}));
  EXPECT_EQ(unsound.result.number, 19);
  EXPECT_TRUE(unsound.records.empty());
}

TEST(EncodeRecord, FieldPastColumn1024IsError27) {
  // The field covers columns 1021 to 1024, so it ends exactly on the last one. One more skipped
  // column, as in the first case further down, is an error.
  const Encoded fits = encode(parse_layout("(1020X,I4)"), integers({1234}));
  EXPECT_EQ(fits.result.number, 0);
  ASSERT_EQ(fits.records.size(), 1u);
  EXPECT_EQ(fits.records[0], std::string(1020, ' ') + "1234");
  // Short gaps up to the last column: every one blank, nothing past it.
  const Encoded gaps =
      encode(parse_layout("(1014X,I1,1X,A1,3X,I4)"),
             {ItemValue::integer(7), ItemValue::character("c"), ItemValue::integer(1234)});
  ASSERT_EQ(gaps.records.size(), 1u);
  EXPECT_EQ(gaps.records[0], std::string(1014, ' ') + "7 c   1234");

  struct Case {
    const char* layout;
    ItemValue value;
  } const cases[] = {
      {"(1021X,I4)", ItemValue::integer(1)},
      {"(1023X,A)", ItemValue::character("ab")},  // as wide as its value
      {"(2(600X),I1)", ItemValue::integer(1)},
  };
  // The fields would end at columns 1025, 1025 and 1201. The unfinished record is dropped and not
  // cut at the limit, which is why the sink stays empty.
  for (const Case& c : cases) {
    const Encoded past = encode(parse_layout(c.layout), {c.value});
    EXPECT_EQ(past.result.kind, recordio::ConditionKind::error) << c.layout;
    EXPECT_EQ(past.result.group, recordio::Group::io) << c.layout;
    EXPECT_EQ(past.result.number, 27) << c.layout;
    EXPECT_TRUE(past.records.empty()) << c.layout;
  }
}

TEST(EncodeRecord, HugeSkipCountsEndQuickly) {
  // 65535^4 columns of skips: applied as one move, then error 27.
  const Encoded past = encode(parse_layout("(65535(65535(65535(65535X))),I1)"), integers({1}));
  EXPECT_EQ(past.result.number, 27);
}

TEST(EncodeRecord, WrongValueKindIsError10) {
  struct Case {
    const char* layout;
    ItemValue value;
  } const cases[] = {
      {"(I4)", ItemValue::real(1.0)},     {"(I4)", ItemValue::character("ab")},
      {"(F10.6)", ItemValue::integer(1)}, {"(F10.6)", ItemValue::character("ab")},
      {"(A2)", ItemValue::integer(1)},    {"(A2)", ItemValue::real(1.0)},
      {"(D20.10)", ItemValue::real(1.0)},
  };
  for (const Case& c : cases) {
    const Encoded got = encode(parse_layout(c.layout), {c.value});
    EXPECT_EQ(got.result.number, 10) << c.layout;
    EXPECT_TRUE(got.records.empty()) << c.layout;
  }
  // A value placed before the wrong one does not make a record.
  EXPECT_TRUE(encode(parse_layout("(I1,I1)"), {ItemValue::integer(1), ItemValue::real(5.0)})
                  .records.empty());
}

}  // namespace
