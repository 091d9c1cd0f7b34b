// Streams and compressed inputs against the same file read directly: a
// pipe, a FIFO and standard input redirected from a file, each plain and
// compressed in every format, and the compressed file named; each input
// with its first coordinate block within the first block of 16 KiB,
// past 2 MiB, behind a first record longer than a stream keeps in memory,
// and without one. Same output bytes, exit status and console. Damaged
// and cut compressed inputs are a read error that names the file, the
// old output kept.
// POSIX only: pipes, FIFOs and the compression tools, through a shell.
#include <array>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/f05_builder.h"
#include "test_support.h"

namespace f05test::cli {
namespace {

struct Format {
  const char* name;       // as the converter names it
  const char* extension;  // "" for plain
  const char* compress;   // a shell command, standard input to standard output
};

constexpr std::array<Format, 5> kFormats = {{
    {"plain", "", "cat"},
    {"gzip", ".gz", "gzip -c"},
    {"xz", ".xz", "xz -c"},
    {"bzip2", ".bz2", "bzip2 -c"},
    {"zstd", ".zst", "zstd -q -c"},
}};

// Whether this build of the converter decodes the format.
bool decoded(const Format& format) {
  if (std::string(format.extension).empty()) return true;
  const std::string formats = " " F05_DECODED_FORMATS " ";
  return formats.find(std::string(" ") + format.name + " ") != std::string::npos;
}

// A second block beside the first, two atoms each, in frames of
// their own.
std::string two_blocks(long long others_before, const std::string& first_record) {
  F05Builder f05("\n");
  if (!first_record.empty()) f05.line(first_record);
  f05.line(" TITLE").line(" BASIS").line(" CHARGE 0");
  if (first_record.empty()) f05.line(" ------");
  f05.atomic_numbers({8, 1}).line(" CARTESIAN COORDINATES (BOHR)");
  f05.others(others_before);
  f05.atom("0.1000000000D+01", kZeroD, "-0.1000000000D+01", 1)
      .atom("0.2000000000D+01", "0.1000000000D+01", kZeroD, 2)
      .terminator();
  f05.others(2000);
  f05.atom("0.1100000000D+01", kZeroD, "-0.1100000000D+01", 1)
      .atom("0.2200000000D+01", "0.1100000000D+01", kZeroD, 2)
      .terminator()
      .line(" END");
  return f05.str();
}

struct Placement {
  const char* name;
  std::string (*input)();
};

// The largest block, twice, behind a record that holds an atomic number
// where a 1,000th would go: the warning of a block cut short reads the
// record after the last atomic-number record, the 130th.
std::string largest_blocks() {
  F05Builder f05("\n");
  f05.headers().atomic_numbers(std::vector<int>(999, 6)).line("       6 STEP");
  for (int block = 0; block < 2; ++block) {
    for (int atom = 1; atom <= 999; ++atom)
      f05.atom("0." + ten_digits(atom * 7919LL + block) + "D+01", kZeroD, "-0.1000000000D+01",
               atom);
    f05.terminator().others(20);
  }
  return f05.str();
}

const std::array<Placement, 6> kPlacements = {{
    {"Early", [] { return two_blocks(10, ""); }},
    {"Past2MiB", [] { return two_blocks(2 * 1024 * 1024 / 80 + 100, ""); }},
    // The records read again hold more than memory keeps: a temporary file.
    {"LongFirstRecord",
     [] { return two_blocks(10, " " + std::string(std::size_t{700} * 1024, 'h')); }},
    {"Absent", [] { return F05Builder("\n").headers().atomic_numbers({8}).others(30000).str(); }},
    {"LargestWithAWarning", largest_blocks},
    // After a search that finds nothing the traditional run reads the
    // last record again: here one that is no coordinate record.
    {"AbsentEndingInText",
     [] {
       return F05Builder("\n").headers().atomic_numbers({8}).others(30000).line(" END").str();
     }},
}};

struct Source {
  const char* name;
  bool plain_too;       // plain as well as compressed (a named plain file is the reference)
  const char* command;  // INPUT is the file's name, OPTIONS the options
};

constexpr std::array<Source, 4> kSources = {{
    {"Named", false, "\"$F05TOXYZ\" OPTIONS INPUT out"},
    {"Pipe", true, "cat INPUT | \"$F05TOXYZ\" OPTIONS - out"},
    {"Redirected", true, "\"$F05TOXYZ\" OPTIONS - out <INPUT"},
    {"Fifo", true,
     "mkfifo fifo && { cat INPUT >fifo & } && \"$F05TOXYZ\" OPTIONS fifo out; s=$?; wait; exit $s"},
}};

// --last and --frame N take their block as the check reads it; --frame -2
// and --all read blocks again.
constexpr std::array<const char*, 5> kOptions = {"", "--last", "--xyz --frame 1", "--frame -2",
                                                 "--xyz --all"};

std::string replaced_all(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
  return text;
}

ChildResult run_shell(const TempDir& dir, const std::string& script) {
  ChildOptions options = shell_options(dir.path(), {{"F05TOXYZ", kConverter}});
  options.timeout_seconds = 120;  // a guard against a hang, not a measure of speed
  return run_command({"/bin/sh", "-c", script}, options);
}

struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;  // the input named INPUT, however it came
  bool made = false;
  std::string output;
};

// The name in an XYZ comment line is the input's as given: the same
// conversion read another way names another input, and a long title is
// cut where the name leaves room.
Outcome outcome(const TempDir& dir, const ChildResult& result) {
  Outcome o;
  o.status = result.exit_status;
  o.console = result.output;
  static const std::regex kNamed("standard input|fifo|plain(\\.gz|\\.xz|\\.bz2|\\.zst)?");
  o.errors = std::regex_replace(result.errors, kNamed, "INPUT");
  o.made = exists(dir.file("out"));
  static const std::regex kInputName("input=\"[^\"]*\"");
  static const std::regex kTitle("title=\"[^\"]*\"");
  o.output = std::regex_replace(read_file(dir.file("out")), kInputName, "input=\"...\"");
  o.output = std::regex_replace(o.output, kTitle, "title=\"...\"");
  return o;
}

TEST(Streams, EverySourceAndFormatGivesWhatTheFileGives) {
  for (const Placement& placement : kPlacements) {
    const std::string input = placement.input();
    TempDir dir;
    write_file(dir.file("plain"), input);
    for (const Format& format : kFormats) {
      if (std::string(format.extension).empty()) continue;
      const ChildResult made =
          run_shell(dir, std::string(format.compress) + " <plain >plain" + format.extension);
      ASSERT_EQ(made.exit_status, 0) << format.name << " could not compress";
    }
    for (const char* options : kOptions) {
      SCOPED_TRACE(std::string(placement.name) + ", options \"" + options + "\"");
      std::remove(dir.file("out").c_str());
      const Outcome reference =
          outcome(dir, run_shell(dir, "\"$F05TOXYZ\" " + std::string(options) + " plain out"));
      ASSERT_NE(reference.status, -1);
      for (const Format& format : kFormats) {
        const bool plain = std::string(format.extension).empty();
        for (const Source& source : kSources) {
          if (plain && !source.plain_too) continue;
          SCOPED_TRACE(std::string(source.name) + ", " + format.name);
          std::remove(dir.file("out").c_str());
          std::remove(dir.file("fifo").c_str());
          std::string command = replaced_all(source.command, "OPTIONS", options);
          command = replaced_all(command, "INPUT", std::string("plain") + format.extension);
          const ChildResult result = run_shell(dir, command);
          ASSERT_TRUE(result.exited()) << "the converter hung reading " << command;
          const Outcome got = outcome(dir, result);
          if (!decoded(format)) {
            // Named where it is met, nothing written.
            EXPECT_EQ(got.status, 2);
            EXPECT_NE(got.console.find("this build reads no " + std::string(format.name)),
                      std::string::npos)
                << got.console;
            continue;
          }
          EXPECT_EQ(got.status, reference.status);
          EXPECT_EQ(got.console, reference.console);
          EXPECT_EQ(got.errors, reference.errors);
          EXPECT_EQ(got.made, reference.made);
          EXPECT_EQ(got.output, reference.output);
        }
      }
    }
  }
}

// A compressed input cut short or damaged, wherever the block lies: a
// read error naming the file and the decoder's reason, exit status 2, the
// old output as it was; never a molecule.
TEST(Streams, DamagedOrCutCompressedInputIsAReadErrorAndKeepsTheOldOutput) {
  const std::string input = two_blocks(20000, "");  // the block early, the damage later
  TempDir dir;
  write_file(dir.file("plain"), input);
  const std::string old = "OLD OUTPUT\r\n";
  for (const Format& format : kFormats) {
    if (std::string(format.extension).empty() || !decoded(format)) continue;
    const std::string whole = std::string("whole") + format.extension;
    ASSERT_EQ(run_shell(dir, std::string(format.compress) + " <plain >" + whole).exit_status, 0);
    const std::string bytes = read_file(dir.file(whole));
    std::string damaged = bytes;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
      damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    struct Case {
      const char* name;
      std::string bytes;
    };
    const std::vector<Case> cases = {
        {"cut", bytes.substr(0, bytes.size() / 2)},
        {"cut-at-the-end", bytes.substr(0, bytes.size() - 4)},
        {"damaged", damaged},
        {"trailing-bytes", bytes + "not compressed\n"},
        {"one-trailing-byte", bytes + "a"},  // too few to begin any member
    };
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + format.extension;
      write_file(dir.file(name), c.bytes);
      for (const std::string& command :
           {"\"$F05TOXYZ\" " + name + " out", "cat " + name + " | \"$F05TOXYZ\" - out"}) {
        SCOPED_TRACE(command);
        write_file(dir.file("out"), old);
        const ChildResult result = run_shell(dir, command);
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_status, 2);
        const std::string shown = command.starts_with("cat") ? "standard input" : name;
        const std::string start = "*ERR* IO-09 file operation failed: reading " + shown + ": ";
        EXPECT_TRUE(result.output.starts_with(start)) << result.output;
        EXPECT_GT(result.output.size(), start.size() + 2) << "no reason given";
        EXPECT_EQ(read_file(dir.file("out")), old);
      }
    }
  }
}

// More frames than are marked, through a pipe: the frames after the
// marked ones are searched for again in what was kept, and every one
// comes back. In small pieces; and 3,000 frames of 4 atoms whole, where a
// search steps back to a record found across a buffer's start and so
// keeps that buffer whole, the last record in it cut at its end: unless
// the search's later records go, a later pass joins that piece to the
// next record kept, a block's signature record, and loses the block.
TEST(Streams, FramesBeyondTheMarkedOnesThroughAPipeInSmallPieces) {
  struct Case {
    int blocks;
    int atoms;
    int others;  // filler records before each block: block % others + 1
    const char* line_end;
    std::vector<std::string> commands;
  };
  const std::vector<Case> cases = {
      {1300,
       2,
       5,
       "\n",
       {"dd if=plain bs=997 status=none | \"$F05TOXYZ\" --xyz --all - out",
        "dd if=plain bs=4096 status=none | \"$F05TOXYZ\" --xyz --all - out"}},
      {3000,
       4,
       7,
       "\r\n",
       {"cat plain | \"$F05TOXYZ\" --xyz --all - out",
        "cat plain | \"$F05TOXYZ\" --xyz --frame -2 - out"}},
  };
  for (const Case& c : cases) {
    F05Builder f05(c.line_end);
    const std::vector<int> numbers = {8, 1, 1, 6};
    f05.headers().atomic_numbers({numbers.begin(), numbers.begin() + c.atoms});
    for (int block = 0; block < c.blocks; ++block) {
      f05.others(block % c.others + 1);
      f05.atom("0." + ten_digits(block * 7919LL) + "D+01", kZeroD, "-0.1000000000D+01", 1)
          .atom("0.2000000000D+01", "0." + ten_digits(block * 104729LL) + "D+00", kZeroD, 2);
      for (int atom = 3; atom <= c.atoms; ++atom) {
        f05.atom("0.1000000000D+01", "0.1000000000D+01", "0." + ten_digits(block * 31LL) + "D+00",
                 atom);
      }
      f05.terminator();
    }
    TempDir dir;
    write_file(dir.file("plain"), f05.str());
    for (const std::string& command : c.commands) {
      SCOPED_TRACE(command);
      const std::string options =
          command.substr(command.find("--xyz"), command.find(" - out") - command.find("--xyz"));
      ASSERT_EQ(run_shell(dir, "\"$F05TOXYZ\" " + options + " plain expected").exit_status, 0);
      const ChildResult result = run_shell(dir, command);
      EXPECT_EQ(result.exit_status, 0) << result.output;
      EXPECT_EQ(replaced_all(read_file(dir.file("out")), "standard input", "plain"),
                read_file(dir.file("expected")));
    }
  }
}

// Two blocks far apart as plain, and cut in two halves as first and second,
// for the tests of streams joined one after another.
void write_halves(const TempDir& dir) {
  const std::string input = two_blocks(3000, "");
  const std::size_t half = input.size() / 2;
  write_file(dir.file("plain"), input);
  write_file(dir.file("first"), input.substr(0, half));
  write_file(dir.file("second"), input.substr(half));
}

// Files joined one after another are one stream, as their tools read them.
TEST(Streams, JoinedCompressedFilesReadAsOne) {
  TempDir dir;
  write_halves(dir);
  ASSERT_EQ(run_shell(dir, "\"$F05TOXYZ\" --xyz --all plain expected").exit_status, 0);
  for (const Format& format : kFormats) {
    if (std::string(format.extension).empty() || !decoded(format)) continue;
    SCOPED_TRACE(format.name);
    const std::string joined = std::string("joined") + format.extension;
    ASSERT_EQ(run_shell(dir, std::string("{ ") + format.compress + " <first; " + format.compress +
                                 " <second; } >" + joined)
                  .exit_status,
              0);
    const ChildResult result = run_shell(dir, "\"$F05TOXYZ\" --xyz --all " + joined + " out");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(replaced_all(read_file(dir.file("out")), joined, "plain"),
              read_file(dir.file("expected")));
  }
}

// zstd is decoded block by block into a ring of the frame's window: every
// shape of frame its tool writes, against the file itself. The ring
// rounds often with a 1 KiB window, never where it holds a frame smaller
// than its window, and a frame from a pipe names no size at all.
TEST(Streams, ZstdFramesOfEveryShapeGiveWhatTheFileGives) {
  const Format* zstd = nullptr;
  for (const Format& format : kFormats) {
    if (std::string(format.name) == "zstd") zstd = &format;
  }
  ASSERT_NE(zstd, nullptr);
  if (!decoded(*zstd)) GTEST_SKIP() << "this build reads no zstd";
  TempDir dir;
  write_halves(dir);
  // A skippable frame: its mark, the length of what it holds, and that.
  const std::string skippable = "printf '\\120\\052\\115\\030\\005\\000\\000\\000hello'";
  struct Shape {
    const char* name;
    std::string make;  // writes the file z
  };
  const std::vector<Shape> shapes = {
      {"named", "zstd -q -c plain >z"},
      {"from-a-pipe", "cat plain | zstd -q -c >z"},
      {"window-1KiB", "zstd -q -c --zstd=wlog=10 plain >z"},
      {"window-beyond-the-frame", "zstd -q -c -19 plain >z"},
      {"skippable-and-empty-frames-between", "{ zstd -q -c first; " + skippable +
                                                 "; printf '' | zstd -q -c; " + skippable +
                                                 "; zstd -q -c second; " + skippable + "; } >z"},
  };
  for (const char* options : kOptions) {
    std::remove(dir.file("out").c_str());
    const Outcome reference =
        outcome(dir, run_shell(dir, "\"$F05TOXYZ\" " + std::string(options) + " plain out"));
    for (const Shape& shape : shapes) {
      ASSERT_EQ(run_shell(dir, shape.make).exit_status, 0) << shape.make;
      // Named, and through a pipe in pieces of a few bytes: a piece the
      // library asks for gathered across many reads.
      for (const std::string& command :
           {std::string("\"$F05TOXYZ\" OPTIONS z out"),
            std::string("dd if=z bs=7 status=none | \"$F05TOXYZ\" OPTIONS - out")}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + replaced_all(command, "OPTIONS", options));
        std::remove(dir.file("out").c_str());
        const Outcome got = outcome(dir, run_shell(dir, replaced_all(command, "OPTIONS", options)));
        EXPECT_EQ(got.status, reference.status);
        EXPECT_EQ(got.console, reference.console);
        EXPECT_EQ(got.made, reference.made);
        EXPECT_EQ(got.output, reference.output);
      }
    }
  }
}

}  // namespace
}  // namespace f05test::cli
