// The layout shorthand: the system's layouts checked element by element
// at compile time, malformed texts rejected at run time and at build time,
// hand-made element lists checked when the layout is made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "recordio/layout.h"
#include "test_support.h"

namespace {

using recordio::ElementKind;
using recordio::FieldLayout;
using recordio::LayoutElement;
using recordio::parse_layout;

constexpr LayoutElement group(std::uint16_t repeat, std::uint8_t span) {
  return {ElementKind::group, repeat, 0, 0, span};
}
constexpr LayoutElement skip(std::uint16_t n) { return {ElementKind::skip, 1, n, 0, 0}; }
constexpr LayoutElement chars(std::uint16_t repeat, std::uint16_t width) {
  return {ElementKind::character, repeat, width, 0, 0};
}
constexpr LayoutElement integer(std::uint16_t repeat, std::uint16_t width) {
  return {ElementKind::integer, repeat, width, 0, 0};
}
constexpr LayoutElement real_d(std::uint16_t repeat, std::uint16_t width, std::uint16_t digits) {
  return {ElementKind::real_d, repeat, width, digits, 0};
}
constexpr LayoutElement real_f(std::uint16_t repeat, std::uint16_t width, std::uint16_t digits) {
  return {ElementKind::real_f, repeat, width, digits, 0};
}

constexpr bool same(const LayoutElement& a, const LayoutElement& b) {
  return a.kind == b.kind && a.repeat == b.repeat && a.width == b.width && a.digits == b.digits &&
         a.span == b.span;
}

constexpr bool has_elements(const FieldLayout& layout,
                            std::initializer_list<LayoutElement> expected) {
  if (!layout.valid || layout.size != expected.size()) return false;
  std::size_t i = 0;
  for (const LayoutElement& e : expected) {
    if (!same(layout.elements[i++], e)) return false;
  }
  return true;
}

// The system's layouts, as its readers and writers write them.
constexpr FieldLayout kCoordinateRecord = parse_layout("(3D20.10,I5)");
constexpr FieldLayout kHeaderRecord = parse_layout("(5A)");
constexpr FieldLayout kAtomicNumbers = parse_layout("(5X,I3,7(7X,I3))");
constexpr FieldLayout kCountLine = parse_layout("(2X,I4)");
constexpr FieldLayout kAtomLine = parse_layout("(2X,I4,1X,A2,2X,3(2X,F10.6))");

static_assert(has_elements(kCoordinateRecord, {group(1, 2), real_d(3, 20, 10), integer(1, 5)}));
static_assert(has_elements(kHeaderRecord, {group(1, 1), chars(5, 0)}));
static_assert(has_elements(kAtomicNumbers, {group(1, 5), skip(5), integer(1, 3), group(7, 2),
                                            skip(7), integer(1, 3)}));
static_assert(has_elements(kCountLine, {group(1, 2), skip(2), integer(1, 4)}));
static_assert(has_elements(kAtomLine, {group(1, 8), skip(2), integer(1, 4), skip(1), chars(1, 2),
                                       skip(2), group(3, 2), skip(2), real_f(1, 10, 6)}));

// Nesting: a group's span counts its nested groups' elements too.
static_assert(has_elements(parse_layout("(I1,2(3(I2),1X),A)"),
                           {group(1, 6), integer(1, 1), group(2, 3), group(3, 1), integer(1, 2),
                            skip(1), chars(1, 0)}));
// The outer parentheses may be left out; blanks and letter case do not count.
static_assert(has_elements(parse_layout(" 3 d 20 . 10 , i5 "),
                           {group(1, 2), real_d(3, 20, 10), integer(1, 5)}));
// An uncounted group is a group of count 1; "(I5),(I3)" is not one outer group.
static_assert(has_elements(parse_layout("(I5),(I3)"),
                           {group(1, 4), group(1, 1), integer(1, 5), group(1, 1), integer(1, 3)}));
static_assert(has_elements(parse_layout("((A7))"), {group(1, 2), group(1, 1), chars(1, 7)}));
// The limits themselves are accepted.
static_assert(has_elements(parse_layout("(65535X,255I255,F255.255,D1.0)"),
                           {group(1, 4), skip(65535), integer(255, 255), real_f(1, 255, 255),
                            real_d(1, 1, 0)}));

TEST(Layout, MalformedTextsAreNotLayouts) {
  const char* const texts[] = {
      "",
      "()",
      "(I5",
      "I5)",
      "(I5))",
      "((I5)",
      "(I0)",
      "(I256)",
      "(I)",
      "(0X)",
      "(X)",
      "(D20)",
      "(D20.)",
      "(D.10)",
      "(D20.256)",
      "(F10,6)",
      "(A0)",
      "(A256)",
      "(0A)",
      "(65536X)",
      "(65536I3)",
      "(3D20.10,,I5)",
      "(,I5)",
      "(I5,)",
      "(5Z)",
      "(2())",
      "(0(I3))",
      "(I5)(I3)",
      "(I5 I3)",
      "(3)",
      "(I5-)",
      "(-3I5)",
      "(I99999999999999999999)",
      "(3D20.10,I5)x",
  };
  for (const char* text : texts) {
    const FieldLayout layout = parse_layout(text);
    EXPECT_FALSE(layout.valid) << '"' << text << '"';
    EXPECT_EQ(layout.size, 0) << '"' << text << '"';
  }
}

TEST(Layout, RuntimeTextMatchesConstant) {
  const std::string text = std::string("(2X,I4,1X,A2,") + "2X,3(2X,F10.6))";
  const FieldLayout layout = parse_layout(text);
  ASSERT_TRUE(layout.valid);
  ASSERT_EQ(layout.size, kAtomLine.size);
  for (std::size_t i = 0; i < layout.size; ++i) {
    EXPECT_TRUE(same(layout.elements[i], kAtomLine.elements[i])) << i;
  }
}

TEST(Layout, ElementLimitIsThirtyTwo) {
  // The whole layout counts one, so 31 fields fit and 32 do not.
  std::string text = "(I1";
  for (int i = 1; i < 31; ++i) text += ",I1";
  EXPECT_TRUE(parse_layout(text + ")").valid);
  EXPECT_FALSE(parse_layout(text + ",I1)").valid);
  // Groups count as elements too: 30 nested groups and a field fit.
  std::string nested = "I1";
  for (int i = 0; i < 30; ++i) nested = "1(" + nested + ")";
  EXPECT_TRUE(parse_layout(nested).valid);
  EXPECT_FALSE(parse_layout("1(" + nested + ")").valid);
}

// A hand-made layout is valid exactly when its structure is what the
// parser builds; anything else is a layout with no elements.
TEST(Layout, HandMadeElementsAreCheckedWhenMade) {
  const LayoutElement bad_kind{static_cast<ElementKind>(6), 1, 5, 0, 0};
  const struct {
    const char* name;
    std::vector<LayoutElement> elements;
    bool valid;
  } cases[] = {
      {"AsParsed",
       {group(1, 8), skip(2), integer(1, 4), skip(1), chars(1, 2), skip(2), group(3, 2), skip(2),
        real_f(1, 10, 6)},
       true},
      {"NestedGroupsEndTogether", {group(1, 3), group(2, 2), group(3, 1), integer(1, 2)}, true},
      {"Empty", {}, false},
      {"WholeNotAGroup", {integer(1, 5)}, false},
      {"WholeRepeated", {group(2, 1), integer(1, 5)}, false},
      {"WholeSpanShort", {group(1, 1), integer(1, 5), integer(1, 5)}, false},
      {"WholeSpanLong", {group(1, 3), integer(1, 5), integer(1, 5)}, false},
      {"GroupPastTheEnd", {group(1, 2), integer(1, 5), group(2, 4)}, false},
      {"InnerGroupPastItsParent",
       {group(1, 4), group(2, 2), group(2, 2), integer(1, 1), integer(1, 1)},
       false},
      {"UnknownKind", {group(1, 2), integer(1, 5), bad_kind}, false},
      {"TooManyElements", std::vector<LayoutElement>(33, integer(1, 1)), false},
  };
  for (const auto& c : cases) {
    const FieldLayout layout(c.elements);
    EXPECT_EQ(layout.valid, c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(layout.size, 0) << c.name;
      continue;
    }
    ASSERT_EQ(layout.size, c.elements.size()) << c.name;
    for (std::size_t i = 0; i < layout.size; ++i) {
      EXPECT_TRUE(same(layout.elements[i], c.elements[i])) << c.name << ' ' << i;
    }
  }
  // The parser's own layouts pass the same check.
  EXPECT_TRUE(FieldLayout(std::span(kAtomLine.elements.data(), kAtomLine.size)).valid);
}

// A malformed constant must stop the build; a sound one must not.
int compile_constant(const std::string& layout_text) {
  // A directory of its own: builds and test runs side by side must not
  // share one.
  const f05test::TempDir dir;
  const std::filesystem::path source = dir / "constant.cpp";
  std::ofstream(source) << "#include \"recordio/layout.h\"\n"
                        << "constexpr recordio::FieldLayout kLayout = recordio::parse_layout(\""
                        << layout_text << "\");\n"
                        << "static_assert(kLayout.valid);\n";
#if defined(__clang__)
  const char* compiler = "clang++";
#else
  const char* compiler = "g++";
#endif
  const std::string command = std::string(compiler) + " -std=c++20 -fsyntax-only -I " +
                              F05_SOURCE_DIR + "/recordio/fields/include " + source.string() +
                              " 2>" + (dir / "messages.txt").string();
  return std::system(command.c_str());
}

TEST(Layout, MalformedConstantFailsTheBuild) {
#if defined(_WIN32)
  GTEST_SKIP() << "left out on Windows: the build's compiler is a program of the build machine";
#endif
  ASSERT_EQ(compile_constant("(3D20.10,I5)"), 0);
  EXPECT_NE(compile_constant("(3D20.10,,I5)"), 0);
  EXPECT_NE(compile_constant("(5X,I3,7(7X,I3)"), 0);
}

}  // namespace
