// The field plan of a layout: its columns for the layouts the converter
// uses, the layouts that have none, and READ and WRITE through the plan
// held against the general walk over random layouts, records and values
// (fixed seed: a failure replays).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "walk_choice.h"
#include "platform/system_platform.h"
#include "recordio/decode.h"
#include "recordio/encode.h"
#include "recordio/layout.h"
#include "recordio/records.h"
#include "record_helpers.h"
#include "test_support.h"

namespace {

using f05test::Collect;
using recordio::ElementKind;
using recordio::FieldLayout;
using recordio::ItemRef;
using recordio::ItemValue;
using recordio::LayoutElement;
using recordio::parse_layout;
using recordio::Status;
using recordio::detail::plan_of;
using recordio::detail::PlannedField;
using recordio::detail::Walk;

// Checks a layout's plan in two ways: column by column against hand-worked tables, and by running
// READ and WRITE through it next to the general walk. RandomLayouts draws element lists,
// planned_layout keeps those with a usable plan, and read_case or random_value fits records, items
// or values to the planned fields. Both walks then get equal input, and their statuses, stored
// items or written records must match exactly. One random sequence feeds a whole test, so an added
// or reordered draw changes the cases that follow it.
struct Column {
  ElementKind kind;
  std::uint16_t width;
  std::uint16_t digits;
  std::uint16_t column;
};

// Copies only the first size entries of the plan, so a missing or extra field shows up as a
// different vector length.
std::vector<Column> columns(const FieldLayout& layout) {
  std::vector<Column> out;
  for (std::size_t i = 0; i < plan_of(layout).size; ++i) {
    const PlannedField& f = plan_of(layout).fields[i];
    out.push_back({f.kind, f.width, f.digits, f.column});
  }
  return out;
}

bool operator==(const Column& a, const Column& b) {
  return a.kind == b.kind && a.width == b.width && a.digits == b.digits && a.column == b.column;
}

// Lets a failed EXPECT_EQ print readable columns; the kind is cast because a scoped enum has no
// stream output of its own.
std::ostream& operator<<(std::ostream& os, const Column& c) {
  return os << "{kind " << static_cast<int>(c.kind) << ", w " << c.width << ", d " << c.digits
            << ", column " << c.column << '}';
}

constexpr ElementKind kI = ElementKind::integer;
constexpr ElementKind kA = ElementKind::character;
constexpr ElementKind kD = ElementKind::real_d;
constexpr ElementKind kF = ElementKind::real_f;

TEST(FieldPlan, ColumnsOfTheConverterLayouts) {
  // Columns count from 1. In the second layout 5X puts the first I3 in column 6, and each pass of
  // 7X,I3 moves 10 on: 16, 26, up to 76. In the last one the group starts at column 12, so its
  // F10.6 fields lie at 14, 26 and 38.
  const struct {
    const char* text;
    std::vector<Column> fields;
  } cases[] = {
      {"(3D20.10,I5)", {{kD, 20, 10, 1}, {kD, 20, 10, 21}, {kD, 20, 10, 41}, {kI, 5, 0, 61}}},
      {"(5X,I3,7(7X,I3))",
       {{kI, 3, 0, 6},
        {kI, 3, 0, 16},
        {kI, 3, 0, 26},
        {kI, 3, 0, 36},
        {kI, 3, 0, 46},
        {kI, 3, 0, 56},
        {kI, 3, 0, 66},
        {kI, 3, 0, 76}}},
      {"(2X,I4)", {{kI, 4, 0, 3}}},
      {"(2X,I4,1X,A2,2X,3(2X,F10.6))",
       {{kI, 4, 0, 3}, {kA, 2, 0, 8}, {kF, 10, 6, 14}, {kF, 10, 6, 26}, {kF, 10, 6, 38}}},
  };
  for (const auto& c : cases) {
    const FieldLayout layout = parse_layout(c.text);
    // Stops here when there is no plan, since the column lists would then only differ without
    // saying why.
    ASSERT_TRUE(plan_of(layout).usable) << c.text;
    EXPECT_EQ(columns(layout), c.fields) << c.text;
  }
}

TEST(FieldPlan, SkipsFoldedAndColumnsPastTheRecordCapped) {
  // Skips leave no entry, they only move the column: 2(1X,2(2X)) passes 2 * (1 + 4) = 10 columns,
  // so A1 stands in 11. A column far past the 1024 of a record is held at 1026, where the true sum
  // of 65535 * 65535 would not fit the 16-bit column. A layout of skips alone has a usable plan
  // with no fields.
  const struct {
    const char* text;
    std::vector<Column> fields;
  } cases[] = {
      {"(2(3X),I2)", {{kI, 2, 0, 7}}},
      {"(2(1X,2(2X)),A1)", {{kA, 1, 0, 11}}},
      {"(1023X,I2,I1)", {{kI, 2, 0, 1024}, {kI, 1, 0, 1026}}},
      {"(65535(65535X),F3.1)", {{kF, 3, 1, 1026}}},
      {"(3X)", {}},
  };
  for (const auto& c : cases) {
    const FieldLayout layout = parse_layout(c.text);
    ASSERT_TRUE(plan_of(layout).usable) << c.text;
    EXPECT_EQ(columns(layout), c.fields) << c.text;
  }
}

TEST(FieldPlan, NoPlanForItemWideCharactersOrManyFields) {
  // The first two texts hold an A without width, whose columns depend on the item. The others
  // repeat into more than 32 fields: (I1,2(16I1)) gives 1 + 2 * 16 = 33.
  for (const char* text : {"(5A)", "(I2,A)", "(33I1)", "(I1,2(16I1))", "(65535(I1,1X))"}) {
    const FieldLayout layout = parse_layout(text);
    // The layout itself must be sound, so that the missing plan comes from its fields and not from
    // a parse failure.
    ASSERT_TRUE(layout.valid) << text;
    EXPECT_FALSE(plan_of(layout).usable) << text;
    EXPECT_EQ(plan_of(layout).size, 0) << text;
  }
  // 32 fields, the limit itself, still get a plan.
  EXPECT_TRUE(plan_of(parse_layout("(32I1)")).usable);
  EXPECT_FALSE(plan_of(FieldLayout{}).usable);
}

// Hand-made elements may count 0 or be 0 wide: a group pass with no
// field only moves the column, however often it repeats.
TEST(FieldPlan, HandMadeZeroCountsAndWidths) {
  // The second group passes one column 65535 times and its integer counts 0, so the column ends at
  // the cap of 1026. The integer of width 0 is still a field there. The last element is an A
  // without width, but as it counts 0 it does not cost the layout its plan.
  const LayoutElement elements[] = {
      {ElementKind::group, 1, 0, 0, 5},   {ElementKind::group, 65535, 0, 0, 2},
      {ElementKind::skip, 1, 1, 0, 0},    {ElementKind::integer, 0, 4, 0, 0},
      {ElementKind::integer, 1, 0, 0, 0}, {ElementKind::character, 0, 0, 0, 0},
  };
  const FieldLayout layout(elements);
  ASSERT_TRUE(plan_of(layout).usable);
  EXPECT_EQ(columns(layout), (std::vector<Column>{{kI, 0, 0, 1026}}));
}

// ---- random layouts: the plan against the general walk ----

class RandomLayouts {
 public:
  explicit RandomLayouts(std::uint64_t seed) : random_(seed) {}

  // Hand-made elements, sound by construction: repeats and widths now and
  // then 0, as only hand-made ones can be.
  FieldLayout layout() {
    // Element 0 is the group that stands for the whole layout. Its span is known only when the
    // list is complete, so it is filled in afterwards.
    elements_.assign(1, LayoutElement{ElementKind::group, 1, 0, 0, 0});
    list(0);
    elements_[0].span = static_cast<std::uint8_t>(elements_.size() - 1);
    return FieldLayout(elements_);
  }

  // Gives 0 to n - 1; n must not be 0. The engine's sequence is fixed by the C++ standard while
  // the library distributions are not, so plain remainders give the same cases with every standard
  // library.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

 private:
  // Gives 0 about one time in twelve, otherwise 1 to n.
  std::uint16_t small(std::uint32_t n) {
    return static_cast<std::uint16_t>(below(12) == 0 ? 0 : 1 + below(n));
  }

  // Appends one to five elements but starts none once there are 30, which keeps the layout under
  // the limit of 32. A group is opened only below 27 elements, so its own list has room for at
  // least one.
  void list(int depth) {
    const std::uint32_t count = 1 + below(5);
    for (std::uint32_t i = 0; i < count && elements_.size() < 30; ++i) element(depth);
  }

  void element(int depth) {
    const std::uint32_t pick = below(12);
    LayoutElement e;
    // A count other than 1 is drawn for about a third of the elements; skips set it back to 1,
    // because their count is held in the width.
    e.repeat = below(3) == 0 ? small(4) : 1;
    if (pick < 2) {
      e.kind = ElementKind::skip;
      e.repeat = 1;
      // One skip in forty passes 200 to 1199 columns, which brings later fields near or past the
      // end of the record.
      e.width = below(40) == 0 ? static_cast<std::uint16_t>(200 + below(1000)) : small(6);
    } else if (pick < 4) {
      e.kind = ElementKind::integer;
      e.width = small(8);
    } else if (pick < 6) {
      e.kind = ElementKind::character;
      e.width = small(6);
      if (e.width == 0) e.width = 1;  // width-less A has no plan
    } else if (pick < 8) {
      e.kind = ElementKind::real_d;
      e.width = small(14);
      e.digits = static_cast<std::uint16_t>(below(6));
    } else if (pick < 10) {
      e.kind = ElementKind::real_f;
      e.width = small(14);
      e.digits = static_cast<std::uint16_t>(below(6));
    } else if (depth < 3 && elements_.size() < 27) {
      e.kind = ElementKind::group;
      // The group is remembered by index: list() appends to the same vector and may move its
      // storage, so a reference would dangle.
      const std::size_t at = elements_.size();
      elements_.push_back(e);
      list(depth + 1);
      // The span counts everything below the group, nested groups included: a group at index 3
      // followed by three elements leaves size 7, and 7 - 3 - 1 = 3.
      elements_[at].span = static_cast<std::uint8_t>(elements_.size() - at - 1);
      return;
    } else {
      // Where no further group may open, a plain 1X takes its place.
      e.kind = ElementKind::skip;
      e.repeat = 1;
      e.width = 1;
    }
    elements_.push_back(e);
  }

  std::mt19937_64 random_;
  std::vector<LayoutElement> elements_;
};

// A usable plan of at least one field, so that the cases exercise it.
FieldLayout planned_layout(RandomLayouts& random) {
  // Draws again while the layout has no field or too many; the rejected draws also use up random
  // numbers.
  for (;;) {
    FieldLayout layout = random.layout();
    if (plan_of(layout).usable && plan_of(layout).size != 0) return layout;
  }
}

// The item kind a field wants; now and then another (error 10).
recordio::ItemKind item_kind(RandomLayouts& random, ElementKind field) {
  // The redraw may hit the right kind again, so about one item in fifteen is really of the wrong
  // kind. The cast relies on the three item kinds having the values 0 to 2.
  if (random.below(10) == 0) return static_cast<recordio::ItemKind>(random.below(3));
  switch (field) {
    case ElementKind::integer: return recordio::ItemKind::integer;
    case ElementKind::character: return recordio::ItemKind::character;
    default: return recordio::ItemKind::real;
  }
}

// Text for a field of width columns: a number of the kind it wants,
// right-justified and cut to the width, or bytes of any sort.
std::string field_text(RandomLayouts& random, ElementKind kind, std::uint32_t width) {
  static constexpr std::string_view kJunk = " 0123456789+-.DEQdexX";
  std::string text;
  // One text in five is junk drawn from characters that numbers use, plus blanks and X, to reach
  // the error paths of the number fields.
  if (random.below(5) == 0) {
    for (std::uint32_t i = 0; i < width; ++i) text += kJunk[random.below(kJunk.size())];
    return text;
  }
  if (random.below(2) == 0) text += random.below(2) == 0 ? "-" : "+";
  // There may be no digits at all, which leaves a blank field or a lone sign.
  for (std::uint32_t i = random.below(6); i > 0; --i)
    text += static_cast<char>('0' + random.below(10));
  if (kind != ElementKind::integer) {
    if (random.below(3) != 0) text += '.';
    for (std::uint32_t i = random.below(8); i > 0; --i)
      text += static_cast<char>('0' + random.below(10));
    if (random.below(2) == 0) text += random.below(2) == 0 ? "D+0" : "E-1";
    // The test for empty must come first, as back() needs a character. After an exponent the digit
    // extends it: E-1 becomes E-15.
    if (!text.empty() && text.back() != '-' && random.below(2) == 0)
      text += static_cast<char>('0' + random.below(10));
  }
  // Cutting drops the right end, so -12.5E-1 in six columns becomes -12.5E, an exponent without
  // digits. It also keeps the subtraction below from wrapping.
  if (text.size() > width) text.resize(width);
  return std::string(width - text.size(), ' ') + text;
}

struct ReadCase {
  FieldLayout layout;
  std::vector<recordio::ItemKind> kinds;
  std::vector<std::uint32_t> lengths;  // of the character items
  std::string record;
};

ReadCase read_case(RandomLayouts& random) {
  ReadCase c{planned_layout(random), {}, {}, {}};
  const recordio::detail::FieldPlan& plan = plan_of(c.layout);
  // From no item up to one per field, never more, so the layout does not revert and one record per
  // case is enough.
  const std::uint32_t items = random.below(plan.size + 1u);
  std::string record;
  for (std::uint32_t i = 0; i < plan.size; ++i) {
    const PlannedField& f = plan.fields[i];
    if (i < items) {
      c.kinds.push_back(item_kind(random, f.kind));
      c.lengths.push_back(1 + random.below(6));
    }
    // A field that ends past the record gets no text, but its item is already in the list, so both
    // walks still have to deal with that field.
    if (f.column + f.width - 1u > recordio::kRecordLength) continue;
    // Blanks fill the skipped columns; without the resize, replace would throw for a position past
    // the end.
    if (record.size() < f.column - 1u + f.width) record.resize(f.column - 1u + f.width, ' ');
    record.replace(f.column - 1u, f.width, field_text(random, f.kind, f.width));
  }
  // Now and then shorter than its fields: the rest reads as blanks.
  if (random.below(4) == 0)
    record.resize(random.below(static_cast<std::uint32_t>(record.size()) + 1));
  c.record = record;
  return c;
}

// The items of one READ, set to the same marks before each walk.
struct Items {
  // Each item has a slot in all three vectors, whatever its kind, so a value stored under the
  // wrong kind also shows. The refs point into these vectors; a copy of Items would still refer to
  // the original.
  explicit Items(const ReadCase& c) : reals(c.kinds.size(), -7.5), integers(c.kinds.size(), -7) {
    // All strings are made before the first ref is taken, because growing the vector could move
    // them.
    for (std::uint32_t length : c.lengths) characters.emplace_back(length, '#');
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      switch (c.kinds[i]) {
        case recordio::ItemKind::integer: refs.push_back(ItemRef::integer(integers[i])); break;
        case recordio::ItemKind::real: refs.push_back(ItemRef::real(reals[i])); break;
        case recordio::ItemKind::character:
          refs.push_back(ItemRef::character(characters[i]));
          break;
      }
    }
  }
  std::vector<double> reals;
  std::vector<std::int32_t> integers;
  std::vector<std::string> characters;
  std::vector<ItemRef> refs;
};

std::string describe(const FieldLayout& layout) {
  std::string text;
  for (std::size_t i = 0; i < layout.size; ++i) {
    const LayoutElement& e = layout.elements[i];
    // The longest element with a one-digit kind, five-digit numbers and a three-digit span takes
    // 38 characters, so nothing is cut.
    char element[64];
    std::snprintf(element, sizeof element, "{kind %d r%u w%u d%u span %u}",
                  static_cast<int>(e.kind), unsigned{e.repeat}, unsigned{e.width},
                  unsigned{e.digits}, unsigned{e.span});
    text += element;
  }
  return text;
}

TEST(FieldPlan, ReadsAsTheGeneralWalk) {
  RandomLayouts random(20261222);
  std::vector<ReadCase> cases;
  std::string file;
  for (int k = 0; k < 3000; ++k) {
    cases.push_back(read_case(random));
    file += cases.back().record + "\r\n";
  }
  // The directory and platform are declared before the record files, so they are destroyed after
  // them.
  f05test::TempDir dir;
  f05test::write_file(dir.file("planned"), file);
  // Each walk has a file of its own with the same bytes. A walk that took too many or too few
  // records would put the later cases out of step.
  f05test::write_file(dir.file("general"), file);
  platform::SystemPlatform real;
  recordio::RecordFiles files(real);
  ASSERT_TRUE(files.open_unit(5, dir.file("planned"), recordio::OpenStatus::old).ok());
  ASSERT_TRUE(files.open_unit(6, dir.file("general"), recordio::OpenStatus::old).ok());
  recordio::Connection& planned = *files.unit_connection(5);
  recordio::Connection& general = *files.unit_connection(6);
  int failures = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const ReadCase& c = cases[k];
    Items by_plan(c), by_walk(c);
    // Conditions are handled here, so a bad field comes back as a status and the run goes on to
    // the next case.
    const Status a = recordio::detail::read_with_layout(files, planned, c.layout, by_plan.refs,
                                                        true, Walk::plan_when_possible);
    const Status b = recordio::detail::read_with_layout(files, general, c.layout, by_walk.refs,
                                                        true, Walk::general);
    if (!a.ok()) ++failures;
    const std::string context =
        "case " + std::to_string(k) + " " + describe(c.layout) + " record \"" + c.record + "\"";
    ASSERT_EQ(a, b) << context;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      // Comparing bits tells 0.0 from -0.0, which == would not.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(by_plan.reals[i]),
                std::bit_cast<std::uint64_t>(by_walk.reals[i]))
          << context;
      ASSERT_EQ(by_plan.integers[i], by_walk.integers[i]) << context << " item " << i;
      ASSERT_EQ(by_plan.characters[i], by_walk.characters[i]) << context << " item " << i;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(failures, 300);
  EXPECT_LT(failures, 2700);
  static_cast<void>(files.end_run());
}

ItemValue random_value(RandomLayouts& random, recordio::ItemKind kind,
                       std::vector<std::string>& strings) {
  switch (kind) {
    case recordio::ItemKind::integer: {
      // The bit count is drawn first, so short and long numbers both come up often. The largest
      // magnitude is 2^31 - 1, which can be negated without overflow.
      const std::int32_t magnitude =
          static_cast<std::int32_t>(random.below(1u << (random.below(31) + 1)));
      return ItemValue::integer(random.below(2) == 0 ? magnitude : -magnitude);
    }
    case recordio::ItemKind::real: {
      // A mantissa from -1 to 1 in steps of a millionth, scaled by 10^-6 to 10^6, gives values
      // that fit their fields and values that do not.
      const double mantissa = static_cast<double>(random.below(2000001)) / 1000000.0 - 1.0;
      const int exponent = static_cast<int>(random.below(13)) - 6;
      return ItemValue::real(mantissa * std::pow(10.0, exponent));
    }
    case recordio::ItemKind::character: break;
  }
  std::string text;
  // Up to six characters, about a quarter of them null bytes, so the text must be carried by
  // length and not end at the first null.
  for (std::uint32_t i = random.below(7); i > 0; --i)
    text += static_cast<char>(random.below(4) == 0 ? '\0' : 'a' + random.below(26));
  // The value refers to the string inside the vector, so the caller must reserve room first; a
  // reallocation would leave earlier values dangling.
  strings.push_back(text);
  return ItemValue::character(strings.back());
}

TEST(FieldPlan, WritesAsTheGeneralWalk) {
  RandomLayouts random(20261223);
  int failures = 0;
  for (int k = 0; k < 3000; ++k) {
    const FieldLayout layout = planned_layout(random);
    const std::uint32_t count = random.below(plan_of(layout).size + 1u);
    std::vector<std::string> strings;
    strings.reserve(count);  // the values view them
    std::vector<ItemValue> values;
    for (std::uint32_t i = 0; i < count; ++i) {
      values.push_back(
          random_value(random, item_kind(random, plan_of(layout).fields[i].kind), strings));
    }
    Collect planned, general;
    const recordio::EncodeResult a =
        recordio::detail::encode_record(layout, values, planned, Walk::plan_when_possible);
    const recordio::EncodeResult b =
        recordio::detail::encode_record(layout, values, general, Walk::general);
    const std::string context = "case " + std::to_string(k) + " " + describe(layout);
    ASSERT_EQ(a.number, b.number) << context;
    ASSERT_EQ(a.kind, b.kind) << context;
    ASSERT_EQ(a.group, b.group) << context;
    // Records are compared after an error too: whatever a walk had already passed on by then must
    // be the same.
    ASSERT_EQ(planned.records, general.records) << context;
    if (a.number != 0) ++failures;
  }
  // Between a tenth and nine tenths of the cases must fail, or a change to the generators could
  // leave one outcome nearly untested.
  EXPECT_GT(failures, 300);
  EXPECT_LT(failures, 2700);
}

}  // namespace
