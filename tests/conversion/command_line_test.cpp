// The command line read left to right: answering options at once, usage
// errors at the first wrong argument, "--" ends the options, "-" is a name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/command_line.h"

namespace conversion {
namespace {

// Drives parse_command_line and operands_of with tables of argument lists and compares the outcome
// with the values written in each row. Three value-parameterized suites share one pattern: a row
// struct holds the arguments and the expected fields, a TEST_P body parses the arguments and
// checks them, and an INSTANTIATE_TEST_SUITE_P supplies the rows. The first covers operands,
// output form, help and version; the second the choice of blocks and factor; the third many
// inputs, reports and keep_going. Each test parses only its own row, so the rows can run in any
// order. Rows are filled by position, so a field's place in its struct matters.
struct LineCase {
  // Becomes the last part of the test's name through the generator at the end of the table, so it
  // must be unique there and hold only letters, digits or underscores.
  const char* name;
  // The arguments without a program name in front: an empty list is a bare call, as in the row
  // Nothing.
  std::vector<const char*> arguments;
  Request request;
  // Compared only when the request is convert, as are input and output. In help, version and error
  // rows these three merely fill their positions.
  OutputForm form;
  // Absent and empty are different expectations: no operand gives nullopt, while an empty argument
  // gives a present, empty string.
  std::optional<std::string> input, output;
  UsageError error;
  // The argument the error points at. It is compared in every row of this table, so it must be
  // empty where nothing is wrong.
  std::string offending;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineCase : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCase, IsRead) {
  const LineCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  EXPECT_EQ(line.request, c.request);
  EXPECT_EQ(line.error, c.error);
  EXPECT_EQ(std::string(line.offending), c.offending);
  // Options are checked for conversions only. The Help row, for example, has read the operand "a"
  // before --help, yet its table entry says kAbsent; that entry is never compared.
  if (c.request != Request::convert) return;
  EXPECT_EQ(line.options.form, c.form);
  // Turned into an optional string first, so that one comparison covers both presence and content:
  // nullopt differs from "" and equal names match by their characters, not by address.
  EXPECT_EQ(line.options.input ? std::optional<std::string>(*line.options.input) : std::nullopt,
            c.input);
  EXPECT_EQ(line.options.output ? std::optional<std::string>(*line.options.output) : std::nullopt,
            c.output);
}

// The form expected whenever --xyz has not been given as an option; "--xyz" after "--" is an
// operand and leaves this form in place.
constexpr auto kFixed = OutputForm::fixed_columns;
constexpr auto kXyz = OutputForm::xyz;
constexpr auto kNone = UsageError::none;
const std::nullopt_t kAbsent = std::nullopt;

// The rows pin down which argument decides. In "a --help --bogus" help is answered before --bogus
// is looked at, whereas "--bogus --help" stops at the unknown option. With "a b c --help" the
// third operand "c" is already the error, so help is not reached; with "a b c d" it is again "c"
// that is reported, not "d". In "-- --" the first argument ends the options and the second becomes
// the input name. The lambda at the end names the tests, and GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCase,
    ::testing::Values(
        LineCase{"Nothing", {}, Request::convert, kFixed, kAbsent, kAbsent, kNone, ""},
        LineCase{"XyzOnly", {"--xyz"}, Request::convert, kXyz, kAbsent, kAbsent, kNone, ""},
        LineCase{"InputOnly", {"a.f05"}, Request::convert, kFixed, "a.f05", kAbsent, kNone, ""},
        LineCase{"OptionAfterOperands",
                 {"a", "b", "--xyz"},
                 Request::convert,
                 kXyz,
                 "a",
                 "b",
                 kNone,
                 ""},
        LineCase{"DashesAreStreams", {"-", "-"}, Request::convert, kFixed, "-", "-", kNone, ""},
        LineCase{"DoubleDashEndsOptions",
                 {"--", "--xyz", "-h"},
                 Request::convert,
                 kFixed,
                 "--xyz",
                 "-h",
                 kNone,
                 ""},
        LineCase{"SecondDoubleDashIsAName",
                 {"--", "--"},
                 Request::convert,
                 kFixed,
                 "--",
                 kAbsent,
                 kNone,
                 ""},
        LineCase{"EmptyNameIsAName", {""}, Request::convert, kFixed, "", kAbsent, kNone, ""},
        LineCase{
            "Help", {"a", "--help", "--bogus"}, Request::help, kFixed, kAbsent, kAbsent, kNone, ""},
        LineCase{"ShortHelp", {"-h"}, Request::help, kFixed, kAbsent, kAbsent, kNone, ""},
        LineCase{"VersionFirst",
                 {"--version", "--help"},
                 Request::version,
                 kFixed,
                 kAbsent,
                 kAbsent,
                 kNone,
                 ""},
        LineCase{"UnknownBeforeHelp",
                 {"--bogus", "--help"},
                 Request::usage_error,
                 kFixed,
                 kAbsent,
                 kAbsent,
                 UsageError::unknown_option,
                 "--bogus"},
        LineCase{"OptionWithValue",
                 {"--xyz=yes"},
                 Request::usage_error,
                 kFixed,
                 kAbsent,
                 kAbsent,
                 UsageError::unknown_option,
                 "--xyz=yes"},
        LineCase{"ThirdOperand",
                 {"a", "b", "c", "d"},
                 Request::usage_error,
                 kFixed,
                 kAbsent,
                 kAbsent,
                 UsageError::too_many_operands,
                 "c"},
        LineCase{"HelpAfterThirdOperandIsTooLate",
                 {"a", "b", "c", "--help"},
                 Request::usage_error,
                 kFixed,
                 kAbsent,
                 kAbsent,
                 UsageError::too_many_operands,
                 "c"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The choice of blocks and of the factor, in any order and repeated; --all
// needs --xyz, wherever it stands; --last is --frame -1.
struct BlocksCase {
  const char* name;
  std::vector<const char*> arguments;
  Request request;
  // Compared only for conversions, like factor and frame; error and help rows carry Blocks::first
  // and kTraditional as fillers.
  Blocks blocks;
  Factor factor;
  UsageError error;
  // Zero is expected wherever no single frame is chosen, and it cannot be confused with a chosen
  // one because "--frame 0" is a usage error. The default lets rows stop after error; a row that
  // gives an offending argument must write the 0 out, since it comes first.
  std::int32_t frame = 0;
  // Left empty, it means the argument is not compared, unlike in LineCase, where empty is itself
  // an expectation. AllWithoutXyz and LastThenAll use this and check the kind of error alone.
  std::string offending = {};
};

void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.name; }

class BlocksAndFactor : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(BlocksAndFactor, AreRead) {
  const BlocksCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  EXPECT_EQ(line.request, c.request);
  EXPECT_EQ(line.error, c.error);
  // Options are not looked at after an error, help or version; request and error have been
  // compared by now.
  if (c.request != Request::convert) {
    if (!c.offending.empty()) {
      EXPECT_EQ(std::string(line.offending), c.offending);
    }
    return;
  }
  EXPECT_EQ(line.options.blocks, c.blocks);
  EXPECT_EQ(line.options.factor, c.factor);
  EXPECT_EQ(line.options.frame, c.frame);
}

// The factor expected in each conversion without --codata.
constexpr auto kTraditional = Factor::traditional;
constexpr auto kCodata = Factor::codata;

// Numbers are taken over the whole int32 range except zero: -2147483648 is accepted, 2147483648 is
// bad_frame, and so are "+2", "two" and an empty value. A bad value is reported by itself ("two"
// from "--frame=two"), but a conflict reports the whole argument that caused it ("--frame=1" after
// --all). Repeating one kind of choice is allowed, so "--frame 3 --frame=7" gives 7 and --last may
// come twice, while --frame followed by --last is an error. "--all --help" yields help: a missing
// --xyz must not be reported before the rest of the line is read, because --xyz may still follow.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BlocksAndFactor,
    ::testing::Values(
        BlocksCase{"Default", {"F05"}, Request::convert, Blocks::first, kTraditional, kNone},
        BlocksCase{
            "AllAfterXyz", {"--xyz", "--all"}, Request::convert, Blocks::all, kTraditional, kNone},
        BlocksCase{"AllBeforeXyz",
                   {"--all", "a", "--xyz"},
                   Request::convert,
                   Blocks::all,
                   kTraditional,
                   kNone},
        BlocksCase{"LastInFixedColumns",
                   {"--last"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   -1},
        BlocksCase{"LastTwice",
                   {"--last", "--codata", "--last"},
                   Request::convert,
                   Blocks::one,
                   kCodata,
                   kNone,
                   -1},
        BlocksCase{"FrameTakesTheNextArgument",
                   {"--frame", "2", "F05"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   2},
        BlocksCase{"FrameCountedFromTheEnd",
                   {"--frame", "-2"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   -2},
        BlocksCase{"FrameWithEquals",
                   {"--xyz", "--frame=-1"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   -1},
        BlocksCase{"LaterFrameCounts",
                   {"--frame", "3", "--frame=7"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   7},
        BlocksCase{"FrameAtTheInt32Limit",
                   {"--frame", "-2147483648"},
                   Request::convert,
                   Blocks::one,
                   kTraditional,
                   kNone,
                   INT32_MIN},
        BlocksCase{"FrameZero",
                   {"--frame", "0"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   "0"},
        BlocksCase{"FrameNotANumber",
                   {"--frame=two"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   "two"},
        BlocksCase{"FrameWithAPlus",
                   {"--frame", "+2"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   "+2"},
        BlocksCase{"FrameBeyond32Bits",
                   {"--frame", "2147483648"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   "2147483648"},
        BlocksCase{"FrameEmpty",
                   {"--frame="},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   ""},
        BlocksCase{"FrameWithoutNumber",
                   {"F05", "--frame"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::frame_missing,
                   0,
                   "--frame"},
        BlocksCase{"FrameThenLast",
                   {"--frame", "2", "--last"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::frame_and_blocks,
                   0,
                   "--last"},
        BlocksCase{"AllThenFrame",
                   {"--xyz", "--all", "--frame=1"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::frame_and_blocks,
                   0,
                   "--frame=1"},
        BlocksCase{"BadFrameBeforeHelp",
                   {"--frame", "x", "--help"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::bad_frame,
                   0,
                   "x"},
        BlocksCase{"CodataAlone", {"--codata"}, Request::convert, Blocks::first, kCodata, kNone},
        BlocksCase{"AllWithoutXyz",
                   {"--all", "a", "b"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::frames_without_xyz},
        BlocksCase{"LastThenAll",
                   {"--xyz", "--last", "--all"},
                   Request::usage_error,
                   Blocks::first,
                   kTraditional,
                   UsageError::all_and_last},
        BlocksCase{"AllWithoutXyzThenHelp",
                   {"--all", "--help"},
                   Request::help,
                   Blocks::first,
                   kTraditional,
                   kNone},
        BlocksCase{"AfterDoubleDashANameOnly",
                   {"--", "--all"},
                   Request::convert,
                   Blocks::first,
                   kTraditional,
                   kNone}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// -o makes every operand an input, in order, wherever it stands before
// the third; --report and -o take the next argument or the text after '='.
struct ManyCase {
  const char* name;
  std::vector<const char*> arguments;
  // Whether -o or --output was given. Without it the operands are one input and one output, as in
  // LineCase.
  bool many;
  // Comes from -o or --output when many is true, otherwise from the second operand: "a b" with
  // only --report expects "b".
  std::optional<std::string> output;
  // Compared only when many is true; the other rows leave it empty even though they have operands.
  std::vector<std::string> inputs;
  Report report;
  // Present only when the last --report names a file after "json:"; plain "json" expects nullopt.
  std::optional<std::string> report_file;
  bool keep_going;
};

void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

class ManyInputsLine : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyInputsLine, IsRead) {
  const ManyCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  // A fatal assertion, because the remaining checks make sense only for a conversion. On failure
  // it prints the argument the parser objected to.
  ASSERT_EQ(line.request, Request::convert) << std::string(line.offending);
  EXPECT_EQ(line.many, c.many);
  EXPECT_EQ(line.options.output ? std::optional<std::string>(*line.options.output) : std::nullopt,
            c.output);
  std::vector<std::string> inputs;
  // The inputs are gathered by a second walk over the same arguments, not read from the parsed
  // line, which supplies the many flag. The two must therefore agree on what is an operand: values
  // taken by -o or --report are left out, and so is the "--" that ends the options. Copying into
  // strings makes the list comparable with the row.
  for (std::string_view operand : operands_of(c.arguments)) inputs.emplace_back(operand);
  // With many false the operands include the output name, so a comparison with inputs would not
  // fit: "--report json a b" has the operands a and b, but b is the output.
  if (c.many) {
    EXPECT_EQ(inputs, c.inputs);
  }
  EXPECT_EQ(line.options.report, c.report);
  EXPECT_EQ(line.options.report_file ? std::optional<std::string>(*line.options.report_file)
                                     : std::nullopt,
            c.report_file);
  EXPECT_EQ(line.options.keep_going, c.keep_going);
}

// In "--xyz a b --output all.xyz c" the operand b would have been the output until --output
// arrives; then a, b and c are all inputs, in that order. The argument after -o is taken as it
// stands, so "-o --all" names a file and does not choose blocks. After "--" even "-o" and a second
// "--" are inputs. An empty list of inputs is still parsed as a conversion with many set. In the
// last row the later "--report json" must also clear the file name left by the earlier one, not
// just set the report kind.
INSTANTIATE_TEST_SUITE_P(Arguments, ManyInputsLine,
                         ::testing::Values(ManyCase{"OutputFirst",
                                                    {"--xyz", "-o", "all.xyz", "a", "b", "c"},
                                                    true,
                                                    "all.xyz",
                                                    {"a", "b", "c"},
                                                    Report::none,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"OutputAfterTwoInputs",
                                                    {"--xyz", "a", "b", "--output", "all.xyz", "c"},
                                                    true,
                                                    "all.xyz",
                                                    {"a", "b", "c"},
                                                    Report::none,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"OutputWithEquals",
                                                    {"--xyz", "--output=-", "--keep-going", "-"},
                                                    true,
                                                    "-",
                                                    {"-"},
                                                    Report::none,
                                                    kAbsent,
                                                    true},
                                           ManyCase{"OutputNamedLikeAnOption",
                                                    {"--xyz", "-o", "--all", "a"},
                                                    true,
                                                    "--all",
                                                    {"a"},
                                                    Report::none,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"NoInputs",
                                                    {"--xyz", "-o", "out.xyz"},
                                                    true,
                                                    "out.xyz",
                                                    {},
                                                    Report::none,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"DoubleDashThenInputs",
                                                    {"--xyz", "-o", "out.xyz", "--", "-o", "--"},
                                                    true,
                                                    "out.xyz",
                                                    {"-o", "--"},
                                                    Report::none,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"ReportOnStandardError",
                                                    {"--report", "json", "a", "b"},
                                                    false,
                                                    "b",
                                                    {},
                                                    Report::json,
                                                    kAbsent,
                                                    false},
                                           ManyCase{"ReportIntoAFile",
                                                    {"--report=json:run/summary.json", "a"},
                                                    false,
                                                    kAbsent,
                                                    {},
                                                    Report::json,
                                                    "run/summary.json",
                                                    false},
                                           // The last --report counts, as the last --frame.
                                           ManyCase{"ReportIntoAFileThenOnStandardError",
                                                    {"--report=json:run/summary.json", "a",
                                                     "--report", "json"},
                                                    false,
                                                    kAbsent,
                                                    {},
                                                    Report::json,
                                                    kAbsent,
                                                    false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace conversion
