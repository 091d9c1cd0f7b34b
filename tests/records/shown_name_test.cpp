// A name as a message shows it: control bytes of both sets escaped, any
// other character as it is, and a name too long for the line shortened in
// its middle so that the reason after it stays.
#include <gtest/gtest.h>

#include <string>

#include "message.h"

namespace {

struct ShownCase {
  const char* name;
  std::string given;
  std::string shown;
};

class ShownName : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownName, EscapesControlBytesOnly) {
  recordio::MessageText text;
  text.add_name(GetParam().given);
  EXPECT_EQ(text.view(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownName,
    ::testing::Values(
        ShownCase{"Printable", "F05 (copy).f05", "F05 (copy).f05"},
        ShownCase{"C0AndDelete", std::string("\t\n\r\x1b\x7f\0", 6), "\\t\\n\\r\\x1b\\x7f\\x00"},
        // U+0085 and U+009B in UTF-8: a terminal takes them for NEL and CSI.
        ShownCase{"C1InUtf8",
                  "a\xc2\x85z\xc2\x9b"
                  "31m",
                  "a\\xc2\\x85z\\xc2\\x9b31m"},
        ShownCase{"C1BytesAlone",
                  "\x80x\x9b"
                  "31m\x9f",
                  "\\x80x\\x9b31m\\x9f"},
        // U+00A0 and on, and the multi-byte letters, whose later bytes
        // lie in 0x80..0x9F, stand as they are.
        ShownCase{"Utf8Letters", "\xc2\xa0\xc3\xa5ngstr\xc3\xb6m \xe2\x82\xac \xf0\x9f\x98\x80",
                  "\xc2\xa0\xc3\xa5ngstr\xc3\xb6m \xe2\x82\xac \xf0\x9f\x98\x80"},
        // A letter of an 8-bit character set (Latin-1 e-acute) is no UTF-8.
        ShownCase{"EightBitLetter", "caf\xe9", "caf\xe9"},
        // Not UTF-8: a lead byte cut short, an overlong U+009B, a
        // surrogate; every C1 byte of them is escaped, the rest stands.
        ShownCase{"CutSequence", "\xe2\x82", "\xe2\\x82"},
        ShownCase{"OverlongC1", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
        ShownCase{"OverlongTwoBytes", "\xc1\x9b", "\xc1\\x9b"},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
        ShownCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"}),
    [](const auto& row) { return std::string(row.param.name); });

// The reason of a failure is what a user needs; a name of any length
// gives way to it, and what is left of the name is its start and its end.
TEST(LongName, LongNameIsShortenedInTheMiddleAndTheReasonStays) {
  const std::string reason = "No such file or directory";
  std::string name = "start/";
  while (name.size() < 3000) name += "dir\x1b/";
  name += "end";
  recordio::Connection connection;
  connection.unit = 7;
  connection.name = name.c_str();
  const recordio::MessageText text = recordio::what_failed("opening ", connection, reason);
  const recordio::MessageText line =
      recordio::diagnostic_line(recordio::Group::io, recordio::kChannelFailed, text.view());
  const std::string shown(line.view());
  EXPECT_EQ(shown.substr(0, 49), "*ERR* IO-09 file operation failed: opening start/");
  EXPECT_EQ(shown.substr(shown.size() - reason.size() - 8), "/end: " + reason + "\r\n");
  EXPECT_LE(shown.size(), 1200u);
  EXPECT_GE(shown.size(), 1100u) << "the name takes the room there is";
  const std::size_t gap = shown.find("...");
  ASSERT_NE(gap, std::string::npos);
  // Cut between pieces: no escape is torn on either side of the gap.
  const std::string head = shown.substr(0, gap);
  const std::string tail = shown.substr(gap + 3);
  const std::size_t last_escape = head.rfind('\\');
  if (last_escape != std::string::npos) {
    EXPECT_GE(head.size() - last_escape, 4u) << head;
  }
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(std::string("x1b").find(tail[0]), std::string::npos) << tail.substr(0, 8);
}

// A name that fits is never shortened, up to the whole line's room.
TEST(LongName, NameThatFitsIsWhole) {
  const std::string name(1000, 'n');
  recordio::Connection connection;
  connection.unit = 7;
  connection.name = name.c_str();
  const recordio::MessageText text =
      recordio::what_failed("opening ", connection, "Permission denied");
  EXPECT_EQ(text.view(), "opening " + name + ": Permission denied");
}

}  // namespace
