// Lines that say what to do: a file without a coordinate block is named,
// with the records searched and what it looks like; a malformed atomic
// number is placed by record and columns; a variable that redirected a
// file that is not there is named. Each is one added line on standard
// error; the console lines are the traditional ones, byte for byte.
// POSIX only: starts the converter with fork and exec.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace f05test::cli {
namespace {

struct HintCase {
  const char* name;
  std::string input;    // the bytes of in.f05
  std::string console;  // standard output, as without the hint
  std::string hint;     // standard error
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

// The example with a letter in its first atomic-number field.
std::string letter_in_number() {
  std::string text = example_input();
  const std::size_t fifth = text.find("\r\n       6") + 2;
  text[fifth + 6] = 'x';
  return text;
}

const std::string kNoBlockTwice = kDataNotFound + kDataNotFound;
const std::string kNoBlockThenUnread = kDataNotFound + kReadError + kDataNotFound;

class Hint : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hint, IsOneLineBesideTheConsole) {
  const HintCase& c = GetParam();
  TempDir dir;
  write_file(dir / "in.f05", c.input);
  const ChildResult outcome =
      run_command({kConverter, "in.f05", "out.xyz"}, shell_options(dir.path()));
  EXPECT_EQ(outcome.output, c.console);
  EXPECT_EQ(outcome.errors, c.hint + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Hint,
    ::testing::Values(
        HintCase{"Empty", "", kNoBlockTwice,
                 "f05toxyz: in.f05: no coordinate block: the file is empty"},
        HintCase{"Xyz", "3\nwater\nO 0.0 0.0 0.1\nH 0.0 0.8 -0.5\nH 0.0 -0.8 -0.5\n",
                 kNoBlockThenUnread,
                 "f05toxyz: in.f05: no coordinate block in its 5 records; it looks like an XYZ "
                 "file already, "
                 "which needs no conversion"},
        HintCase{"Pdb",
                 "HEADER    WATER\nATOM      1  O   HOH A   1       0.000   0.000   0.000  1.00  "
                 "0.00\nEND\n",
                 kNoBlockThenUnread,
                 "f05toxyz: in.f05: no coordinate block in its 3 records; it looks like a PDB "
                 "file, not F05"},
        HintCase{"Binary",
                 std::string("\x7f"
                             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\n",
                             21),
                 kNoBlockThenUnread,
                 "f05toxyz: in.f05: no coordinate block in its 1 record; it looks like a binary "
                 "file, not text"},
        // gzip, bzip2, xz and zstd are read as they are; a zip archive is not.
        HintCase{"Zip", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10), kNoBlockThenUnread,
                 "f05toxyz: in.f05: no coordinate block in its 1 record; it looks zip-compressed: "
                 "decompress it first (unzip -p in.f05 | f05toxyz -)"},
        HintCase{"PlainText",
                 " TITLE\n BASIS\n CHARGE 0\n ------\n       8\n no coordinates here\n",
                 kNoBlockThenUnread,
                 "f05toxyz: in.f05: no coordinate block in its 6 records; none has a D in columns "
                 "17, 37 and "
                 "57 and a 1 in column 65"},
        HintCase{
            "MalformedAtomicNumber", letter_in_number(), "*ERR* IO-07 malformed numeric field\r\n",
            "f05toxyz: in.f05, record 5, columns 6-8: \" x6\" is not an atomic number (digits, "
            "right-justified)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A variable that redirects a file: named when it is empty or names no
// file, after the console's own diagnostic.
TEST(Hint, RedirectingVariableIsNamed) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string console, hint;
  };
  const Case cases[] = {
      {{{"F05", ""}},
       "*ERR* IO-21 file not found\r\n",
       "f05toxyz: the name comes from the variable F05 (in any letter case), which is empty\n"},
      {{{"f05", "absent.f05"}},
       "*ERR* IO-21 file not found: absent.f05\r\n",
       "f05toxyz: the name comes from the variable F05 (in any letter case), which names "
       "absent.f05: no such "
       "file\n"},
      {{{"F05quelt.xyz", "no/such/dir/out.xyz"}},
       "*ERR* IO-09 file operation failed: opening no/such/dir/out.xyz: No such file or "
       "directory\r\n",
       "f05toxyz: the name comes from the variable F05quelt.xyz (in any letter case), which names "
       "no/such/dir/out.xyz: no such file\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "F05", example_input());
    const ChildResult outcome = run_command({kConverter}, shell_options(dir.path(), c.environment));
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(outcome.output, c.console);
    EXPECT_EQ(outcome.errors, c.hint);
  }
}

// A name given as an argument, or a variable naming a file that is there,
// adds nothing: the diagnostic says it all.
TEST(Hint, NoneWhereTheDiagnosticSaysIt) {
  TempDir dir;
  const ChildResult named = run_command({kConverter, "absent.f05"}, shell_options(dir.path()));
  EXPECT_EQ(named.output, "*ERR* IO-21 file not found: absent.f05\r\n");
  EXPECT_EQ(named.errors, "");
  write_file(dir / "F05", example_input());
  const ChildResult converted =
      run_command({kConverter}, shell_options(dir.path(), {{"F05", "F05"}}));
  EXPECT_EQ(converted.exit_status, 0);
  EXPECT_EQ(converted.output + converted.errors, "");
}

}  // namespace
}  // namespace f05test::cli
