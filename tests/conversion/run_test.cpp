// The whole conversion, end to end: the built converter on real files.
// POSIX only: starts the converter with fork and exec, from a POSIX shell's environment.
#include <ostream>
#include <string>

#include "converter_run.h"

namespace f05test {
namespace {

// 1 bohr, written out as 0.529177. The D at index 12 falls in column 17 when the 16 characters end
// a 20-column field.
const std::string kOne = "0.1000000000D+01";
const std::string kZero = "0.0000000000D+00";

// A well-formed file of the given atoms (all hydrogen), tags 1, 2, ...
std::string hydrogens(int count) {
  F05Builder f05;
  f05.headers().atomic_numbers(std::vector<int>(static_cast<std::size_t>(count), 1));
  f05.line(" CARTESIAN COORDINATES");
  for (int i = 1; i <= count; ++i) f05.atom(kOne, kZero, kZero, i);
  return f05.terminator().str();
}

// One 49-byte output record: the number right-aligned in six columns, a blank, the two-column
// symbol and the coordinates. The number may have four digits at most, since with five the blank
// count would wrap round to a huge size.
std::string hydrogen_line(int number) {
  std::string digits = std::to_string(number);
  return "  " + std::string(4 - digits.size(), ' ') + digits +
         " H       0.529177    0.000000    0.000000\r\n";
}

using Conversion = ConverterTest;

TEST_F(Conversion, ExampleConvertsToItsExpectedFile) {
  put("F05", read_file(std::string(F05_SOURCE_DIR) + "/examples/F05"));
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(get("F05quelt.xyz"), read_file(std::string(F05_SOURCE_DIR) + "/examples/F05quelt.xyz"));
}

TEST_F(Conversion, WellFormedFileIsSilentAndWritesEveryAtom) {
  put("F05", hydrogens(3));
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(get("F05quelt.xyz"),
            count_line(3) + hydrogen_line(1) + hydrogen_line(2) + hydrogen_line(3));
}

TEST_F(Conversion, ScaleFactorIsTheSinglePrecisionOne) {
  // 100 bohr shows the sixth digit that the float-derived factor decides:
  // 52.917719 here, 52.917720 with the double nearest to 0.5291772.
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({6, 8})
                 .atom(kOne, "0.1000000000D+03", "-0.1000000000D+03", 1)
                 .atom("-0.1000000000D+01", kZero, kZero, 2)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  // At 1 bohr both factors round to 0.529177, so only the 100-bohr fields tell them apart.
  EXPECT_EQ(get("F05quelt.xyz"), count_line(2) +
                                     "     1 C       0.529177   52.917719  -52.917719\r\n"
                                     "     2 O      -0.529177    0.000000    0.000000\r\n");
}

TEST_F(Conversion, UnknownAtomicNumbersWriteTwoNulBytes) {
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({0, 111, 110})
                 .atom(kZero, kZero, kZero, 1)
                 .atom(kZero, kZero, kZero, 2)
                 .atom(kZero, kZero, kZero, 3)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  const std::string zeros = "      0.000000    0.000000    0.000000\r\n";
  // 0 and 111 have no symbol here, while 110 is still known as Ds. The NUL bytes are built by
  // count because a string literal would be cut at the first of them when appended.
  EXPECT_EQ(get("F05quelt.xyz"), count_line(3) + "     1 " + std::string(2, '\0') + zeros +
                                     "     2 " + std::string(2, '\0') + zeros + "     3 Ds" +
                                     zeros);
}

// 41 opens the block since it ends in 1, and -7 does not end it; the atoms are still written as 1
// and 2.
TEST_F(Conversion, AtomNumberIsThePositionNotTheTag) {
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({1, 1})
                 .atom(kOne, kZero, kZero, 41)
                 .atom(kOne, kZero, kZero, -7)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(2) + hydrogen_line(1) + hydrogen_line(2));
}

TEST_F(Conversion, BlockStartsAtTheFirstRecordWhoseTagEndsInOne) {
  // A record tagged 2 before the signature record is not part of the block.
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({1, 1})
                 .atom("0.5000000000D+01", kZero, kZero, 2)
                 .atom(kOne, kZero, kZero, 1)
                 .atom(kOne, kZero, kZero, 2)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  // Had the record tagged 2 been taken, its 5 bohr would show as 2.645886 in the first line.
  EXPECT_EQ(get("F05quelt.xyz"), count_line(2) + hydrogen_line(1) + hydrogen_line(2));
}

TEST_F(Conversion, NineHundredNinetyNineAtomsFit) {
  put("F05", hydrogens(999));
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
  std::string output = get("F05quelt.xyz");
  // 8 bytes of count line and 49 for each atom, 48,959 in all, so no line is missing or longer
  // with a three-digit number.
  ASSERT_EQ(output.size(), 8u + 999u * 49u);
  EXPECT_EQ(output.substr(0, 8), "   999\r\n");
  EXPECT_EQ(output.substr(output.size() - 49), hydrogen_line(999));
}

// One atom past the limit of 999 ends the run with status 1 before the existing output is changed.
TEST_F(Conversion, AThousandAtomsAreTooMany) {
  F05Builder f05;
  f05.headers().atomic_numbers(std::vector<int>(1000, 1));
  for (int i = 1; i <= 1000; ++i) f05.atom(kOne, kZero, kZero, i);
  put("F05", f05.terminator().str());
  put("F05quelt.xyz", "old contents\r\n");
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, kTooManyAtoms);
  EXPECT_EQ(get("F05quelt.xyz"), "old contents\r\n");
}

TEST_F(Conversion, LocatorMissOnABlankLastRecordGivesNoAtoms) {
  // No signature record: the block is taken from the last record, blank here.
  put("F05", F05Builder().headers().atomic_numbers({1}).line(" NO COORDINATES").line("").str());
  RunResult result = run();
  // The blank tag ends the block at once. The count line of 0 is still written, though the miss
  // makes the exit status 1.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, kDataNotFound);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(0));
}

// The search reports the miss, then the attempt to read a block from a file with no last record
// reports it again. The output is created but, unlike with a blank last record, gets no count
// line.
TEST_F(Conversion, EmptyInputReportsTwiceAndCreatesAnEmptyOutput) {
  put("F05", "");
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, kDataNotFound + kDataNotFound);
  EXPECT_TRUE(exists("F05quelt.xyz"));
  EXPECT_EQ(get("F05quelt.xyz"), "");
}

TEST_F(Conversion, MissingInputIsIo21AndCreatesNothing) {
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.console.rfind("*ERR* IO-21 ", 0), 0u) << result.console;
  // The first line end is also the end of the console text, so the diagnostic is a single line.
  EXPECT_EQ(result.console.find("\r\n"), result.console.size() - 2);
  EXPECT_FALSE(exists("F05quelt.xyz"));
}

// Each file name is looked up as a variable name without regard to case, so f05 serves F05; the
// value names the file to use instead.
TEST_F(Conversion, EnvironmentRedirectsBothFilesIgnoringCase) {
  put("elsewhere.f05", hydrogens(1));
  RunResult result = run({{"f05", "elsewhere.f05"}, {"F05QUELT.XYZ", "result.txt"}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(exists("F05quelt.xyz"));
  EXPECT_EQ(get("result.txt"), count_line(1) + hydrogen_line(1));
}

// The new output is 8 + 49 = 57 bytes; the other 4,943 old ones must be gone.
TEST_F(Conversion, LongerExistingOutputIsCutBehindTheNewRecords) {
  put("F05", hydrogens(1));
  put("F05quelt.xyz", std::string(5000, 'x'));
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(1) + hydrogen_line(1));
}

TEST_F(Conversion, OutputGoesToDevNullLikeToAFile) {
  put("F05", hydrogens(2));
  RunResult result = run({{"F05quelt.xyz", "/dev/null"}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
}

// Coordinate-block failures: console report, no record reaches the output.
struct BlockFailure {
  const char* name;
  std::string f05;
  std::string console;
};

// Must stand in the namespace of BlockFailure, where the test framework finds it by
// argument-dependent lookup.
void PrintTo(const BlockFailure& c, std::ostream* out) { *out << c.name; }

// ConverterTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CoordinateBlockFailure : public ConverterTest,
                               public ::testing::WithParamInterface<BlockFailure> {};

TEST_P(CoordinateBlockFailure, ReportsAndLeavesTheOutputAlone) {
  put("F05", GetParam().f05);
  put("F05quelt.xyz", "previous run\r\n");
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, GetParam().console);
  EXPECT_EQ(get("F05quelt.xyz"), "previous run\r\n");
}

// No terminator is added: as it stands the block runs into the end of the file, and a case can add
// a faulty third record. Three atomic numbers are given so that they are not what is short.
F05Builder two_atoms() {
  F05Builder f05;
  f05.headers().atomic_numbers({1, 1, 1}).atom(kOne, kZero, kZero, 1).atom(kOne, kZero, kZero, 2);
  return f05;
}

// A field that does not decode gives both reports, a missing terminator only the second.
// 10.D2147483647 is 0.1 * 10^2147483649, and -0.01D-2147483648 is -0.1 * 10^-2147483649, each just
// outside 32 bits. 0.1D+310 is 10^309, above the largest double.
INSTANTIATE_TEST_SUITE_P(
    Readers, CoordinateBlockFailure,
    ::testing::Values(
        BlockFailure{"EndOfFileAfterTwoAtoms", two_atoms().str(), kDataNotFound},
        BlockFailure{"LettersInACoordinate",
                     two_atoms().atom("0.1ABC000000D+01", kZero, kZero, 3).terminator().str(),
                     kReadError + kDataNotFound},
        BlockFailure{"MinusAndBlanksInTheTag",
                     two_atoms().atom(kOne, kZero, kZero, "-    ").terminator().str(),
                     kReadError + kDataNotFound},
        BlockFailure{"PointPositionPastThirtyTwoBits",
                     two_atoms().atom("10.D2147483647", kZero, kZero, 3).terminator().str(),
                     kReadError + kDataNotFound},
        BlockFailure{"NegativePointPositionPastThirtyTwoBits",
                     two_atoms().atom("-0.01D-2147483648", kZero, kZero, 3).terminator().str(),
                     kReadError + kDataNotFound},
        BlockFailure{"RealOutOfRange",
                     two_atoms().atom("0.1000000000D+310", kZero, kZero, 3).terminator().str(),
                     kReadError + kDataNotFound}),
    [](const auto& test) { return std::string(test.param.name); });

// A lone minus is an error in the tag but zero in a coordinate, and hydrogen_line() expects that
// zero without a sign.
TEST_F(Conversion, MinusAndBlanksInACoordinateReadsAsZero) {
  std::string minus(20, ' ');
  minus[0] = '-';
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({1, 1})
                 .atom(kOne, kZero, kZero, 1)
                 .atom(kOne, minus, kZero, 2)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(2) + hydrogen_line(1) + hydrogen_line(2));
}

// Atomic-number records: as many are read as the atoms need, and no more.
TEST_F(Conversion, EightAtomsReadOneAtomicNumberRecord) {
  F05Builder f05;
  // Eight numbers fill one record. The line after it could not be decoded, so a quiet run with
  // status 0 shows that it was not read.
  f05.headers().atomic_numbers(std::vector<int>(8, 1)).line("     ABC  would not decode");
  for (int i = 1; i <= 8; ++i) f05.atom(kOne, kZero, kZero, i);
  put("F05", f05.terminator().str());
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
}

// The first record holds the eight 1s and the second 6, 7 and 8, so atom 9 gets the 6 and is
// written as C. The bad line is the third record and must stay unread.
TEST_F(Conversion, NineAtomsReadTwoRecords) {
  F05Builder f05;
  f05.headers()
      .atomic_numbers({1, 1, 1, 1, 1, 1, 1, 1, 6, 7, 8})
      .line("     ABC  would not decode");
  for (int i = 1; i <= 9; ++i) f05.atom(kOne, kZero, kZero, i);
  put("F05", f05.terminator().str());
  ASSERT_EQ(run().exit_status, 0);
  std::string output = get("F05quelt.xyz");
  EXPECT_EQ(output.substr(output.size() - 49),
            "     9 C       0.529177    0.000000    0.000000\r\n");
}

// The miss on the blank last record leaves 0 atoms, yet one atomic-number record is still read.
// XYZ does not decode, so a diagnostic with status 2 follows the report and no count line is
// written.
TEST_F(Conversion, NoAtomsStillReadsAnAtomicNumberRecordThatMustDecode) {
  put("F05", F05Builder().headers().line("     XYZ").line("").str());
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.console.rfind(kDataNotFound + "*ERR* IO-07 ", 0), 0u) << result.console;
  EXPECT_EQ(get("F05quelt.xyz"), "");
}

TEST_F(Conversion, HeaderRecordsAreNeverDecoded) {
  F05Builder f05;
  // These four records take the place of headers(), so the atomic numbers are still the fifth
  // record. They hold control bytes, an empty record and digits, none of which may matter.
  f05.line("\t\x01\xff-+.D99 anything at all").line("").line("x").line("12345678901234567890");
  f05.atomic_numbers({1}).atom(kOne, kZero, kZero, 1).terminator();
  put("F05", f05.str());
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(1) + hydrogen_line(1));
}

// The block itself is there, but the file's two records are fewer than the four header records, so
// reading these meets the end of the file.
TEST_F(Conversion, TooFewRecordsForTheHeadersIsADiagnostic) {
  put("F05", F05Builder().atom(kOne, kZero, kZero, 1).terminator().str());
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.console.rfind("*ERR* IO-09 ", 0), 0u) << result.console;
  EXPECT_NE(result.console.find("end of file"), std::string::npos) << result.console;
  EXPECT_EQ(get("F05quelt.xyz"), "");
}

TEST_F(Conversion, SignatureInTheFirstRecordSkipsNothing) {
  // The block opens the file; the records after it serve as the headers.
  put("F05", F05Builder()
                 .atom(kOne, kZero, kZero, 1)
                 .terminator()
                 .line("x")
                 .line("x")
                 .atomic_numbers({1})
                 .str());
  // The atomic numbers are the fifth record from the start: the coordinate record, the terminator
  // and the two x records stand in the places of the four headers.
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(get("F05quelt.xyz"), count_line(1) + hydrogen_line(1));
}

// The signature: 'D' in columns 17, 37, 57 and '1' in column 65, nothing else.
struct TagCase {
  const char* name;
  const char* tag;
};
// Shown by name, also where the test list prints the parameter.
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class Signature : public ConverterTest, public ::testing::WithParamInterface<TagCase> {};

// Just the last tag column is compared, so 11, -1 and 99991 match like 1, and the value of the tag
// does not reach the output.
TEST_P(Signature, AnyTagEndingInOneOpensTheBlock) {
  put("F05", F05Builder()
                 .headers()
                 .atomic_numbers({1})
                 .atom(kOne, kZero, kZero, GetParam().tag)
                 .terminator()
                 .str());
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(get("F05quelt.xyz"), count_line(1) + hydrogen_line(1));
}

INSTANTIATE_TEST_SUITE_P(Tags, Signature,
                         ::testing::Values(TagCase{"One", "1"}, TagCase{"Eleven", "11"},
                                           TagCase{"TwentyOne", "21"},
                                           TagCase{"AHundredAndOne", "101"},
                                           TagCase{"MinusOne", "-1"},
                                           TagCase{"FiveDigitsEndingInOne", "99991"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Conversion, ATextLineWithTheSignatureColumnsMatchesToo) {
  // 64 characters put the appended 1 in column 65; index 16 is column 17.
  std::string text(64, '.');
  text[16] = text[36] = text[56] = 'D';
  put("F05", F05Builder().headers().atomic_numbers({1}).line(text + "1").str());
  // The text line is taken for a coordinate record, and its fields do not decode.
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, kReadError + kDataNotFound);
}

struct LetterCase {
  const char* name;
  char letter;
};
void PrintTo(const LetterCase& c, std::ostream* out) { *out << c.name; }

class OtherExponentLetter : public ConverterTest,
                            public ::testing::WithParamInterface<LetterCase> {};

TEST_P(OtherExponentLetter, IsNotTheSignature) {
  std::string one = kOne;
  // Index 12 is the exponent letter; all three fields get the changed text, so none of the
  // signature's D columns matches.
  one[12] = GetParam().letter;
  put("F05", F05Builder().headers().atomic_numbers({1}).atom(one, one, one, 1).terminator().str());
  RunResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.console, kDataNotFound);  // then the blank terminator is taken as the block
  EXPECT_EQ(get("F05quelt.xyz"), count_line(0));
}

INSTANTIATE_TEST_SUITE_P(Letters, OtherExponentLetter,
                         ::testing::Values(LetterCase{"LowerCaseD", 'd'},
                                           LetterCase{"UpperCaseE", 'E'},
                                           LetterCase{"LowerCaseE", 'e'},
                                           LetterCase{"UpperCaseQ", 'Q'}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace f05test
