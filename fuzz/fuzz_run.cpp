// The fuzz harness's work (fuzz_run.h): the input taken apart into its
// scene, faults and command line, the run in memory, and each promise
// checked on what the run left: its console, its files and its status.
#include "fuzz_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if F05_FUZZ_GZIP
#include <zlib.h>
#endif
#if F05_FUZZ_XZ
#include <lzma.h>
#endif
#if F05_FUZZ_BZIP2
#include <bzlib.h>
#endif
#if F05_FUZZ_ZSTD
#include <zstd.h>
#endif

#include "conversion/command_line.h"
#include "conversion/run.h"
#include "memory_platform.h"
#include "fault_injection.h"

namespace f05fuzz {
namespace {

using platform::MemoryFile;
using platform::MemoryPlatform;
using platform::testing::Call;
using platform::testing::Fault;
using platform::testing::FaultInjection;

constexpr const char* kInputName = "F05";
constexpr const char* kRedirectedInput = "input.f05";
constexpr const char* kOutputName = "F05quelt.xyz";

constexpr std::string_view kDataNotFound = "*** Data Not Found ***";
constexpr std::string_view kReadError = "*** Read Error ***";
constexpr std::string_view kTooManyAtoms = "*** Too Many Atoms ***";

constexpr std::size_t kCountLineLength = 6;
constexpr std::size_t kAtomLineLength = 47;
constexpr std::string_view kProgram = "f05toxyz fuzz";
constexpr std::string_view kStandardStream = "-";

// --- What the command line asks for, read by the README's rules (the
// checks' own reading, not the program's).

enum class Asked : std::uint8_t { convert, help, version, usage_error };

// Where --report puts its JSON lines.
enum class Summary : std::uint8_t { none, standard_error, standard_output, file };

struct Request {
  Asked asked = Asked::convert;
  bool xyz = false;
  bool all = false;                   // --all: every block, a frame each
  bool last = false;                  // --last: the last block alone
  bool frame = false;                 // --frame N: block N alone
  std::optional<std::string> input;   // as given; "-": standard input
  std::optional<std::string> output;  // as given; "-": standard output
  bool many = false;                  // -o OUT: every operand an input, into OUT
  std::vector<std::string> inputs;    // with -o, every operand
  bool keep_going = false;
  Summary summary = Summary::none;
  std::string summary_file;  // for Summary::file
};

Request answer(Asked asked) {
  Request request;
  request.asked = asked;
  return request;
}

// A frame number: an optional minus and digits, not 0, within 32 bits.
bool is_frame_number(std::string_view number) {
  const bool negative = number.starts_with("-");
  const std::string_view digits = number.substr(negative ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != digits.npos) return false;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == digits.npos || digits.size() - first > 10) return false;
  return std::stoll(std::string(digits.substr(first))) <= (negative ? 2147483648LL : 2147483647LL);
}

Request request_of(const std::vector<std::string>& arguments) {
  Request request;
  bool options_ended = false;
  std::vector<std::string> operands;
  // The value of an option that takes one: after '=' in "--name=VALUE",
  // else the next argument, whatever it is.
  std::size_t next = 0;
  const auto value_of = [&](const std::string& argument, std::string_view name,
                            std::optional<std::string>& value) {
    if (argument.size() > name.size() && argument.starts_with(name) &&
        argument[name.size()] == '=') {
      value = argument.substr(name.size() + 1);
    } else if (next < arguments.size()) {
      value = arguments[next++];
    }
    return value.has_value();
  };
  const auto named = [](const std::string& argument, std::string_view name) {
    return argument == name || argument.starts_with(std::string(name) + "=");
  };
  while (next < arguments.size()) {
    const std::string& argument = arguments[next++];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      if (operands.size() == 2 && !request.many) return answer(Asked::usage_error);
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      return answer(Asked::help);
    } else if (argument == "--version") {
      return answer(Asked::version);
    } else if (argument == "--xyz") {
      request.xyz = true;
    } else if (argument == "--all" || argument == "--last") {
      // The two choices of blocks exclude each other.
      const bool all = argument == "--all";
      if (all ? request.last : request.all) return answer(Asked::usage_error);
      if (request.frame) return answer(Asked::usage_error);
      (all ? request.all : request.last) = true;
    } else if (named(argument, "--frame")) {
      // A number follows, or stands after '='; --frame excludes --all and
      // --last.
      std::optional<std::string> number;
      if (request.all || request.last || !value_of(argument, "--frame", number) ||
          !is_frame_number(*number)) {
        return answer(Asked::usage_error);
      }
      request.frame = true;
    } else if (argument == "--keep-going") {
      request.keep_going = true;
    } else if (argument == "-o" || named(argument, "--output")) {
      std::optional<std::string> out;
      if (request.many || !value_of(argument, argument == "-o" ? "-o" : "--output", out))
        return answer(Asked::usage_error);
      request.many = true;
      request.output = *out;
    } else if (named(argument, "--report")) {
      std::optional<std::string> form;
      if (!value_of(argument, "--report", form)) return answer(Asked::usage_error);
      if (*form == "json") {
        request.summary = Summary::standard_error;
      } else if (form->size() > 5 && form->starts_with("json:")) {
        request.summary_file = form->substr(5);
        request.summary = request.summary_file == "-" ? Summary::standard_output : Summary::file;
      } else {
        return answer(Asked::usage_error);
      }
    } else if (argument != "--codata") {  // the factor changes digits, not the form
      return answer(Asked::usage_error);
    }
  }
  // Frames only in the standard XYZ form, and so is more than one input.
  if (request.all && !request.xyz) return answer(Asked::usage_error);
  if (request.many && operands.size() > 1 && !request.xyz) return answer(Asked::usage_error);
  if (!operands.empty()) request.input = operands[0];
  if (request.many) {
    request.inputs = operands;
  } else if (operands.size() > 1) {
    request.output = operands[1];
  }
  return request;
}

std::optional<std::string> file_in(const std::vector<std::pair<std::string, std::string>>& files,
                                   const std::string& name) {
  for (const auto& [file, bytes] : files) {
    if (file == name) return bytes;
  }
  return std::nullopt;
}

// --- Building the scene.

constexpr std::string_view kDirectory = "dir";

bool is_directory_word(std::string_view word) { return word == "dir" || word == "dir/"; }

bool is_more_word(std::string_view word) {
  for (std::string_view more : kMoreArgumentWords) {
    if (more == word) return true;
  }
  return false;
}

void set_up(MemoryPlatform& system, const Scene& scene) {
  const char* input_name = scene.input_through_environment ? kRedirectedInput : kInputName;
  if (scene.input_through_environment) system.set_environment("f05", kRedirectedInput);
  MemoryFile input;
  input.kind = scene.input_fifo ? MemoryFile::Kind::fifo : MemoryFile::Kind::regular;
  input.bytes = compressed(scene.input, scene.compression);
  input.readable = !scene.input_write_only;
  if (scene.unusual != Unusual::input_absent) system.add_file(input_name, input);

  MemoryFile special;
  switch (scene.unusual) {
    case Unusual::none:
    case Unusual::input_absent: break;
    case Unusual::input_directory:
      special.kind = MemoryFile::Kind::directory;
      system.add_file(input_name, special);
      break;
    case Unusual::output_directory:
      special.kind = MemoryFile::Kind::directory;
      system.add_file(kOutputName, special);
      break;
    case Unusual::output_null_device:
      special.kind = MemoryFile::Kind::null_device;
      system.add_file("/dev/null", special);
      system.set_environment("F05QUELT.XYZ", "/dev/null");
      break;
    case Unusual::output_full_device:
      special.kind = MemoryFile::Kind::full_device;
      system.add_file("/dev/full", special);
      system.set_environment("f05quelt.xyz", "/dev/full");
      break;
    case Unusual::input_null_device:
      special.kind = MemoryFile::Kind::null_device;
      system.add_file("/dev/null", special);
      system.set_environment("F05", "/dev/null");
      break;
    case Unusual::output_is_input: system.set_environment(kOutputName, input_name); break;
  }

  if ((scene.old_output || scene.output_capacity_limited) && !system.file(kOutputName)) {
    MemoryFile output;
    output.bytes = scene.old_output.value_or("");
    output.readable = scene.old_output_kind != OldOutput::write_only;
    output.writable = scene.old_output_kind != OldOutput::read_only;
    if (scene.output_capacity_limited) output.capacity = 4u * scene.limit;
    // An absent output with a capacity is modelled as present and empty:
    // a run cannot tell the two apart before its first record.
    system.add_file(kOutputName, output);
  }

  // A device named on the command line is there, as on every system.
  for (const std::string& argument : scene.arguments) {
    if (argument == "/dev/null" && !system.file(argument)) {
      MemoryFile null_device;
      null_device.kind = MemoryFile::Kind::null_device;
      system.add_file(argument, null_device);
    }
  }
  const Request request = request_of(scene.arguments);
  std::vector<std::string> inputs = request.inputs;
  if (!request.many && request.input) inputs.push_back(*request.input);
  for (const std::string& name : inputs) {
    if (name == kStandardStream) system.standard_input_file().bytes = input.bytes;
    // A name of the second table as an input holds the F05 bytes, in a
    // plain file (a FIFO is F05's alone).
    if (is_more_word(name) && !system.file(name)) {
      MemoryFile named = input;
      named.kind = MemoryFile::Kind::regular;
      system.add_file(name, named);
    }
  }
  // A directory named on the command line holds an F05 of the same bytes.
  if (std::find_if(scene.arguments.begin(), scene.arguments.end(), [](const std::string& word) {
        return is_directory_word(word);
      }) != scene.arguments.end()) {
    MemoryFile directory;
    directory.kind = MemoryFile::Kind::directory;
    system.add_file(std::string(kDirectory), directory);
    system.add_file(std::string(kDirectory) + "/", directory);
    MemoryFile inside = input;
    inside.kind = MemoryFile::Kind::regular;
    system.add_file(std::string(kDirectory) + "/F05", inside);
  }

  MemoryFile& out = system.standard_output_file();
  switch (scene.standard_output) {
    case StandardOutput::file: break;
    case StandardOutput::terminal: out.kind = MemoryFile::Kind::terminal; break;
    case StandardOutput::full: out.kind = MemoryFile::Kind::full_device; break;
    case StandardOutput::limited: out.capacity = scene.limit; break;
  }
  // A stream closed when the run started: the null device in its place,
  // as the guard of every real system puts it.
  if ((scene.streams & kStandardOutputClosed) != 0) {
    out.capacity.reset();
    system.start_without_standard_output();
  }
  if ((scene.streams & kStandardInputClosed) != 0) {
    system.standard_input_file().kind = MemoryFile::Kind::null_device;
    system.standard_input_file().bytes.clear();
  } else if ((scene.streams & kStandardInputDirectory) != 0) {
    system.standard_input_file().kind = MemoryFile::Kind::directory;
    system.standard_input_file().bytes.clear();
  }
  if ((scene.streams & kStandardErrorClosed) != 0) {
    system.standard_error_file().kind = MemoryFile::Kind::null_device;
  }
}

Fault fault_of(FaultKind kind) {
  switch (kind) {
    case FaultKind::eio: return Fault::refused(EIO);
    case FaultKind::enospc: return Fault::refused(ENOSPC);
    case FaultKind::short_write: return Fault::short_write();
    case FaultKind::eacces: return Fault::refused(EACCES);
    case FaultKind::eintr: return Fault::refused(EINTR);
    case FaultKind::ebadf: return Fault::refused(EBADF);
    case FaultKind::efbig: return Fault::refused(EFBIG);
    case FaultKind::epipe: return Fault::refused(EPIPE);
  }
  return Fault::refused(EIO);
}

// Sees the calls on their way to the fault injection, counted as it counts
// them, and notes what the chosen one was: a failed write to standard
// output may take console lines with it, as the run is allowed to drop them.
class CallObserver final : public platform::Platform {
 public:
  CallObserver(platform::Platform& next, std::uint64_t watched) : next_(next), watched_(watched) {}

  bool watched_standard_output_write() const { return standard_output_write_; }
  bool watched_standard_error_write() const { return standard_error_write_; }
  std::vector<Call> take_call_kinds() { return std::move(kinds_); }

  bool guard_standard_streams() override { return next_.guard_standard_streams(); }
  void start_io() override { next_.start_io(); }
  platform::Attributes attributes(const char* name) override {
    count(Call::attributes);
    return next_.attributes(name);
  }
  platform::Opened open(const char* name, platform::Access access) override {
    count(Call::open);
    return next_.open(name, access);
  }
  platform::Transferred read(platform::Handle handle, void* buffer, std::size_t size) override {
    count(Call::read);
    return next_.read(handle, buffer, size);
  }
  platform::Transferred write(platform::Handle handle, const void* data,
                              std::size_t size) override {
    if (count(Call::write)) {
      standard_output_write_ = handle == next_.standard_output();
      standard_error_write_ = handle == next_.standard_error();
    }
    return next_.write(handle, data, size);
  }
  platform::SystemError seek(platform::Handle handle, std::uint64_t offset) override {
    count(Call::seek);
    return next_.seek(handle, offset);
  }
  platform::SystemError set_length(platform::Handle handle, std::uint64_t length) override {
    count(Call::set_length);
    return next_.set_length(handle, length);
  }
  platform::SystemError close(platform::Handle handle) override {
    count(Call::close);
    return next_.close(handle);
  }
  std::string_view describe(platform::SystemError error) override { return next_.describe(error); }
  std::optional<std::string_view> environment(std::string_view name) override {
    return next_.environment(name);
  }
  platform::Handle standard_output() override { return next_.standard_output(); }
  platform::Handle standard_input() override { return next_.standard_input(); }
  platform::Handle standard_error() override { return next_.standard_error(); }
  bool is_character_device(platform::Handle handle) override {
    return next_.is_character_device(handle);
  }
  bool can_reposition(platform::Handle handle) override { return next_.can_reposition(handle); }
  std::optional<std::uint64_t> position(platform::Handle handle) override {
    return next_.position(handle);
  }
  platform::Opened open_temporary() override {
    count(Call::open);  // an open, as the fault injection counts it
    return next_.open_temporary();
  }
  std::string_view temporary_directory() override { return next_.temporary_directory(); }
  platform::FileState file_state(platform::Handle handle) override {
    return next_.file_state(handle);
  }
  bool started_without(platform::Handle standard) override {
    return next_.started_without(standard);
  }
  platform::Replacement open_replacement(const char* name) override {
    count(Call::replace);
    return next_.open_replacement(name);
  }
  platform::SystemError finish_replacement(platform::Handle handle, bool keep) override {
    count(Call::close);  // a close, as the fault injection counts it
    return next_.finish_replacement(handle, keep);
  }

 private:
  bool count(Call kind) {
    kinds_.push_back(kind);
    return ++calls_ == watched_;
  }

  platform::Platform& next_;
  std::uint64_t watched_;
  std::uint64_t calls_ = 0;
  bool standard_output_write_ = false;
  bool standard_error_write_ = false;
  std::vector<Call> kinds_;
};

// --- Reading the console.

bool is_block_report(std::string_view line) {
  return line == kDataNotFound || line == kReadError || line == kTooManyAtoms;
}

// The digits at the start of text, taken off it; empty when there are none.
std::string_view take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string_view number = text.substr(0, digits);
  text.remove_prefix(digits);
  return number;
}

// A report of a later block, with --all, --last or --frame: "*** Frame N: "
// and the words of a block's report, or "*** Frame N Has A Atoms, Frame 1
// Has B ***". Gives the frame's number (2 on, or counted from the end,
// -1 on, for a --frame beyond the blocks) and the block's report it stands
// for (an atom count apart as "Too Many Atoms": both end the block).
struct FrameReport {
  std::string_view frame;
  std::string_view report;
};

std::optional<FrameReport> frame_report(std::string_view line) {
  constexpr std::string_view kFrame = "*** Frame ";
  if (!line.starts_with(kFrame)) return std::nullopt;
  line.remove_prefix(kFrame.size());
  FrameReport found;
  const bool negative = line.starts_with("-");
  if (negative) line.remove_prefix(1);
  found.frame = take_number(line);
  if (found.frame.empty() || found.frame[0] == '0' || (found.frame == "1" && !negative))
    return std::nullopt;
  if (line.starts_with(": ")) {
    const std::string_view words = line.substr(2);
    for (std::string_view report : {kDataNotFound, kReadError, kTooManyAtoms}) {
      if (report.substr(4) == words) found.report = report;
    }
    if (found.report.empty()) return std::nullopt;
    return found;
  }
  if (!line.starts_with(" Has ")) return std::nullopt;
  line.remove_prefix(5);
  if (take_number(line).empty() || !line.starts_with(" Atoms, Frame 1 Has ")) return std::nullopt;
  line.remove_prefix(20);
  if (take_number(line).empty() || line != " ***") return std::nullopt;
  found.report = kTooManyAtoms;
  return found;
}

bool is_report(std::string_view line) {
  return is_block_report(line) || frame_report(line).has_value();
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "*ERR* XX-NN message": a code of two capitals and two digits, then words.
bool is_diagnostic(std::string_view line) {
  if (line.size() < 13 || line.substr(0, 6) != "*ERR* ") return false;
  std::string_view code = line.substr(6, 6);
  return is_upper(code[0]) && is_upper(code[1]) && code[2] == '-' && is_digit(code[3]) &&
         is_digit(code[4]) && code[5] == ' ' && line.find_first_not_of(' ', 12) != line.npos;
}

struct Console {
  std::vector<std::string_view> lines;
  std::string_view torn;  // bytes after the last CR LF
};

Console split_console(std::string_view text) {
  Console console;
  for (;;) {
    std::size_t end = text.find("\r\n");
    if (end == text.npos) break;
    console.lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  console.torn = text;
  return console;
}

// The reports come from two stages in turn, each giving nothing, "Data
// Not Found", or "Read Error" then "Data Not Found"; the coordinate
// reader may instead say "Too Many Atoms". Diagnostics come last.
std::string check_order(const std::vector<std::string_view>& lines) {
  std::size_t i = 0;
  auto stage_report = [&](bool coordinate_stage) {
    if (i < lines.size() && coordinate_stage && lines[i] == kTooManyAtoms) {
      ++i;
      return;
    }
    if (i + 1 < lines.size() && lines[i] == kReadError && lines[i + 1] == kDataNotFound) {
      i += 2;
      return;
    }
    if (i < lines.size() && lines[i] == kDataNotFound) ++i;
  };
  stage_report(false);
  stage_report(true);
  // Then a later block's reports, all of one frame, as a block gives them.
  if (i < lines.size()) {
    if (const std::optional<FrameReport> first = frame_report(lines[i])) {
      std::vector<std::string_view> frame_lines;
      for (std::size_t j = i; j < lines.size(); ++j) {
        const std::optional<FrameReport> next = frame_report(lines[j]);
        if (!next || next->frame != first->frame) break;
        frame_lines.push_back(next->report);
      }
      const std::size_t reports = check_order(frame_lines).empty() ? frame_lines.size() : 0;
      if (reports == 0) return "a later frame's reports out of order";
      i += reports;
    }
  }
  while (i < lines.size() && is_diagnostic(lines[i])) ++i;
  if (i != lines.size()) return "console line out of order: \"" + std::string(lines[i]) + "\"";
  return {};
}

// A piece of a report, as a write that failed part-way leaves it.
bool is_torn_report(std::string_view line) {
  constexpr std::string_view kFrame = "*** Frame ";
  for (std::string_view report : {kDataNotFound, kReadError, kTooManyAtoms, kFrame}) {
    if (line.size() < report.size() && report.substr(0, line.size()) == line) return true;
  }
  return line.starts_with(kFrame);
}

// Standard output that lost bytes: lines may be missing, and a line may be
// a torn piece of a report, ended before the diagnostic that follows it;
// as the last line, that diagnostic may be torn too or lost altogether.
// Reports still never follow a diagnostic.
// tail: the bytes after the last CR LF, where a diagnostic may itself be torn.
std::string check_dropping_console(const std::vector<std::string_view>& lines,
                                   std::string_view tail) {
  constexpr std::string_view kDiagnosticStart = "*ERR* ";
  const bool tail_is_diagnostic =
      !tail.empty() && kDiagnosticStart.substr(0, std::min(tail.size(), kDiagnosticStart.size())) ==
                           tail.substr(0, std::min(tail.size(), kDiagnosticStart.size()));
  bool diagnostic_seen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const bool diagnostic_follows =
        i + 1 < lines.size() ? is_diagnostic(lines[i + 1]) : tail.empty() || tail_is_diagnostic;
    const bool torn_before_diagnostic = is_torn_report(line) && diagnostic_follows;
    if (is_report(line) || torn_before_diagnostic) {
      if (diagnostic_seen) return "report after a diagnostic: \"" + std::string(line) + "\"";
    } else if (is_diagnostic(line)) {
      diagnostic_seen = true;
    } else {
      return "unknown console line: \"" + std::string(line) + "\"";
    }
  }
  return {};
}

// --- Reading the output.

bool is_int_field(std::string_view field, int expected) {
  std::string digits = std::to_string(expected);
  if (digits.size() > field.size()) return field.find_first_not_of('*') == field.npos;
  return field == std::string(field.size() - digits.size(), ' ') + digits;
}

bool is_fixed_field(std::string_view field) {  // F10.6
  if (field.find_first_not_of('*') == field.npos) return true;
  std::size_t start = field.find_first_not_of(' ');
  if (start == field.npos) return false;
  std::string_view body = field.substr(start);
  if (body == "nan" || body == "inf" || body == "-nan" || body == "-inf") return true;
  if (body[0] == '-') body.remove_prefix(1);
  std::size_t point = body.find('.');
  if (point == body.npos || body.size() - point - 1 != 6) return false;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (k != point && !is_digit(body[k])) return false;
  }
  return true;
}

bool is_symbol(std::string_view symbol) {
  if (symbol[0] == '\0' && symbol[1] == '\0') return true;
  return is_upper(symbol[0]) && (symbol[1] == ' ' || (symbol[1] >= 'a' && symbol[1] <= 'z'));
}

std::string check_atom_line(std::string_view line, int index) {
  std::string where = "atom line " + std::to_string(index) + ": ";
  if (line.size() != kAtomLineLength) return where + "length " + std::to_string(line.size());
  if (line.substr(0, 2) != "  " || line[6] != ' ' || line.substr(9, 4) != "    " ||
      line.substr(23, 2) != "  " || line.substr(35, 2) != "  ") {
    return where + "blank columns hold data";
  }
  if (!is_int_field(line.substr(2, 4), index)) return where + "wrong atom number";
  if (!is_symbol(line.substr(7, 2))) return where + "not an element symbol";
  for (std::size_t at : {13u, 25u, 37u}) {
    if (!is_fixed_field(line.substr(at, 10))) return where + "malformed coordinate";
  }
  return {};
}

// Count line, then whole atom lines; complete says all of them must be there.
// may_be_torn: two failures met (a full output and an injected fault), and
// the second may have refused the cut that drops a torn record.
std::string check_records(std::string_view output, bool complete, bool may_be_torn = false) {
  if (output.size() < kCountLineLength + 2) {
    return may_be_torn ? std::string() : "output shorter than a count line";
  }
  std::string_view count_field = output.substr(2, 4);
  if (output.substr(0, 2) != "  " || output.substr(kCountLineLength, 2) != "\r\n") {
    return "output does not start with a count line";
  }
  std::size_t start = count_field.find_first_not_of(' ');
  if (start == count_field.npos) return "blank count";
  int count = 0;
  for (char c : count_field.substr(start)) {
    if (!is_digit(c)) return "count is not a number";
    count = count * 10 + (c - '0');
  }
  if (count > 999) return "count above 999";
  output.remove_prefix(kCountLineLength + 2);
  int lines = 0;
  while (!output.empty()) {
    if (output.size() < kAtomLineLength + 2) {
      if (may_be_torn) return {};
      return "torn record at the end of the output";
    }
    if (output.substr(kAtomLineLength, 2) != "\r\n") return "atom line without CR LF";
    if (++lines > count) return "more atom lines than the count";
    std::string problem = check_atom_line(output.substr(0, kAtomLineLength), lines);
    if (!problem.empty()) return problem;
    output.remove_prefix(kAtomLineLength + 2);
  }
  if (complete && lines != count) {
    return "normal end with " + std::to_string(lines) + " atom lines for a count of " +
           std::to_string(count);
  }
  return {};
}

Scene parse_framed_scene(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, data, size < kHeaderSize ? size : kHeaderSize);
  Scene scene;
  switch (header[0] & 3) {
    case 2: scene.old_output_kind = OldOutput::read_only; break;
    case 3: scene.old_output_kind = OldOutput::write_only; break;
    default: scene.old_output_kind = OldOutput::plain; break;
  }
  scene.input_write_only = (header[0] & 4) != 0;
  scene.input_through_environment = (header[0] & 8) != 0;
  scene.input_fifo = (header[0] & 16) != 0;
  scene.standard_output = static_cast<StandardOutput>((header[0] >> 5) & 3);
  scene.output_capacity_limited = (header[0] & 128) != 0;
  scene.fault_kind = static_cast<FaultKind>(header[1] & 7);
  scene.unusual = static_cast<Unusual>((header[1] >> 3) & 7);
  scene.fault_call = header[2];
  scene.limit = header[3];

  std::string_view rest;
  if (size > kHeaderSize)
    rest = {reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize};
  std::size_t separator = rest.find(kOutputSeparator);
  scene.input = std::string(rest.substr(0, separator));
  if (separator != rest.npos) {
    scene.old_output = std::string(rest.substr(separator + kOutputSeparator.size()));
  }
  return scene;
}

std::string frame_framed_scene(const Scene& scene) {
  std::string bytes(kHeaderSize, '\0');
  unsigned flags = 0;
  if (scene.old_output_kind == OldOutput::read_only) flags |= 2;
  if (scene.old_output_kind == OldOutput::write_only) flags |= 3;
  if (scene.input_write_only) flags |= 4;
  if (scene.input_through_environment) flags |= 8;
  if (scene.input_fifo) flags |= 16;
  flags |= static_cast<unsigned>(scene.standard_output) << 5;
  if (scene.output_capacity_limited) flags |= 128;
  bytes[0] = static_cast<char>(flags);
  bytes[1] = static_cast<char>(static_cast<unsigned>(scene.fault_kind) |
                               static_cast<unsigned>(scene.unusual) << 3);
  bytes[2] = static_cast<char>(scene.fault_call);
  bytes[3] = static_cast<char>(scene.limit);
  bytes += scene.input;
  if (scene.old_output) {
    bytes += kOutputSeparator;
    bytes += *scene.old_output;
  }
  return bytes;
}

// Every file of the platform with its bytes, by name.
std::vector<std::pair<std::string, std::string>> all_files(const MemoryPlatform& memory) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : memory.names())
    files.emplace_back(name, memory.contents(name).value_or(""));
  return files;
}

}  // namespace

std::string compressed(std::string_view bytes, Compression compression) {
  // The fastest level of each: what is read back is the same at any.
  std::string out;
  switch (compression) {
    case Compression::none: break;
    case Compression::gzip: {
#if F05_FUZZ_GZIP
      z_stream stream{};
      if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) break;
      out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      stream.avail_in = static_cast<uInt>(bytes.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int done = deflate(&stream, Z_FINISH);
      out.resize(stream.total_out);
      deflateEnd(&stream);
      if (done == Z_STREAM_END) return out;
#endif
      break;
    }
    case Compression::xz: {
#if F05_FUZZ_XZ
      out.resize(lzma_stream_buffer_bound(bytes.size()));
      std::size_t used = 0;
      if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  reinterpret_cast<std::uint8_t*>(out.data()), &used,
                                  out.size()) == LZMA_OK) {
        out.resize(used);
        return out;
      }
#endif
      break;
    }
    case Compression::bzip2: {
#if F05_FUZZ_BZIP2
      out.resize(bytes.size() + bytes.size() / 100 + 700);
      auto length = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), 1, 0, 0) == BZ_OK) {
        out.resize(length);
        return out;
      }
#endif
      break;
    }
    case Compression::zstd: {
#if F05_FUZZ_ZSTD
      out.resize(ZSTD_compressBound(bytes.size()));
      const std::size_t length =
          ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1);
      if (ZSTD_isError(length) == 0) {
        out.resize(length);
        return out;
      }
#endif
      break;
    }
  }
  return std::string(bytes);
}

std::string expand_repeats(std::string_view bytes) {
  std::string expanded;
  for (;;) {
    const std::size_t mark = bytes.find(kRepeatMark);
    expanded += bytes.substr(0, mark);
    if (mark == bytes.npos) break;
    bytes.remove_prefix(mark + kRepeatMark.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < 2 && !bytes.empty(); ++i) {
      count |= std::size_t{static_cast<unsigned char>(bytes[0])} << (8 * i);
      bytes.remove_prefix(1);
    }
    const std::size_t end = bytes.find(kRepeatMark);
    const std::string_view pattern = bytes.substr(0, end);
    bytes.remove_prefix(end == bytes.npos ? bytes.size() : end + kRepeatMark.size());
    if (pattern.empty()) continue;
    const std::size_t room =
        kMaxExpandedSize > expanded.size() ? kMaxExpandedSize - expanded.size() : 0;
    count = std::min(count, room / pattern.size());
    expanded.reserve(expanded.size() + count * pattern.size());
    for (std::size_t i = 0; i < count; ++i) expanded += pattern;
  }
  if (expanded.size() > kMaxExpandedSize) expanded.resize(kMaxExpandedSize);
  return expanded;
}

Scene parse_scene(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  std::uint8_t streams = 0;
  Compression compression = Compression::none;
  const bool wide = whole.substr(0, kWideCommandLineMark.size()) == kWideCommandLineMark;
  const bool options = whole.substr(0, kOptionsCommandLineMark.size()) == kOptionsCommandLineMark;
  if (wide || options || whole.substr(0, kCommandLineMark.size()) == kCommandLineMark) {
    std::size_t at = kCommandLineMark.size();
    if ((wide || options) && at < size) {
      streams = data[at] & 15;
      if (options && (data[at] >> 4 & 7) <= static_cast<unsigned>(Compression::zstd))
        compression = static_cast<Compression>(data[at] >> 4 & 7);
      ++at;
    }
    const std::size_t count =
        at < size ? data[at++] & (options ? kMaxOptionArguments : kMaxArguments) : 0;
    const std::size_t words = options
                                  ? kArgumentWordCount + kMoreArgumentWordCount + kOptionWordCount
                              : wide ? kArgumentWordCount + kMoreArgumentWordCount
                                     : kArgumentWordCount;
    for (std::size_t i = 0; i < count && at < size; ++i) {
      const std::size_t word = data[at++] % words;
      arguments.emplace_back(
          word < kArgumentWordCount ? kArgumentWords[word]
          : word < kArgumentWordCount + kMoreArgumentWordCount
              ? kMoreArgumentWords[word - kArgumentWordCount]
              : kOptionWords[word - kArgumentWordCount - kMoreArgumentWordCount]);
    }
    data += at;
    size -= at;
  }
  Scene scene = parse_framed_scene(data, size);
  scene.input = expand_repeats(scene.input);
  if (scene.old_output) scene.old_output = expand_repeats(*scene.old_output);
  scene.arguments = std::move(arguments);
  scene.streams = streams;
  scene.wide_command_line = wide;
  scene.options_command_line = options;
  scene.compression = compression;
  return scene;
}

std::string frame_scene(const Scene& scene) {
  std::string bytes;
  const auto is_option_word = [](const std::string& argument) {
    return std::find(std::begin(kOptionWords), std::end(kOptionWords), argument) !=
           std::end(kOptionWords);
  };
  const bool options = scene.options_command_line || scene.compression != Compression::none ||
                       scene.arguments.size() > kMaxArguments ||
                       std::any_of(scene.arguments.begin(), scene.arguments.end(), is_option_word);
  const bool wide =
      !options && (scene.wide_command_line || scene.streams != 0 ||
                   std::any_of(scene.arguments.begin(), scene.arguments.end(),
                               [](const std::string& argument) { return is_more_word(argument); }));
  if (options || wide || !scene.arguments.empty()) {
    bytes += options ? kOptionsCommandLineMark : wide ? kWideCommandLineMark : kCommandLineMark;
    if (options) {
      bytes += static_cast<char>(scene.streams | static_cast<unsigned>(scene.compression) << 4);
    } else if (wide) {
      bytes += static_cast<char>(scene.streams);
    }
    bytes +=
        static_cast<char>(scene.arguments.size() & (options ? kMaxOptionArguments : kMaxArguments));
    for (const std::string& argument : scene.arguments) {
      std::size_t word = 0;
      while (word + 1 < kArgumentWordCount && kArgumentWords[word] != argument) ++word;
      if ((wide || options) && kArgumentWords[word] != argument) {
        for (std::size_t more = 0; more < kMoreArgumentWordCount; ++more) {
          if (kMoreArgumentWords[more] == argument) word = kArgumentWordCount + more;
        }
      }
      if (options) {
        for (std::size_t option = 0; option < kOptionWordCount; ++option) {
          if (kOptionWords[option] == argument)
            word = kArgumentWordCount + kMoreArgumentWordCount + option;
        }
      }
      bytes += static_cast<char>(word);
    }
  }
  return bytes + frame_framed_scene(scene);
}

Outcome run_scene(const Scene& scene) {
  MemoryPlatform memory;
  set_up(memory, scene);
  Outcome outcome;
  outcome.files_before = all_files(memory);
  FaultInjection faults(memory);
  if (scene.fault_call != 0) faults.fail_any(scene.fault_call, fault_of(scene.fault_kind));
  CallObserver system(faults, scene.fault_call);
  std::vector<const char*> arguments;
  for (const std::string& argument : scene.arguments) arguments.push_back(argument.c_str());
  outcome.exit_status = conversion::run_program(system, arguments, kProgram);
  outcome.console = memory.console();
  outcome.errors = memory.error_console();
  const Request request = request_of(scene.arguments);
  const std::string input_name = request.input && request.input != kStandardStream ? *request.input
                                 : scene.input_through_environment ? kRedirectedInput
                                                                   : kInputName;
  outcome.output = memory.contents(request.output.value_or(kOutputName));
  outcome.input_after = memory.contents(input_name);
  outcome.names_after = memory.names();
  outcome.files_after = all_files(memory);
  outcome.still_open = memory.open_names();
  outcome.standard_output_closed = memory.standard_output_closed();
  outcome.calls = faults.calls();
  outcome.call_kinds = system.take_call_kinds();
  outcome.fault_hit = faults.fault_hit();
  outcome.fault_on_standard_output = faults.fault_hit() && system.watched_standard_output_write();
  outcome.fault_on_standard_error = faults.fault_hit() && system.watched_standard_error_write();
  return outcome;
}

namespace {

// The UTF-8 character text starts with: its length and code point, or a
// length of 0 when the bytes are no UTF-8 (cut short, overlong, a
// surrogate, past U+10FFFF). The check's own reading.
std::size_t utf8_character(std::string_view text, char32_t& code_point) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  if (lead >= 0xC0 && lead < 0xE0)
    length = 2;
  else if (lead >= 0xE0 && lead < 0xF0)
    length = 3;
  else if (lead >= 0xF0 && lead < 0xF5)
    length = 4;
  if (length == 0 || text.size() < length) return 0;
  code_point = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(i) & 0x3Fu);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

// Characters that reorder what a terminal shows after them.
bool bidirectional_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Text no message may hold: a control byte raw (C0 but LF and CR, DEL, C1
// as a byte or in UTF-8), a bidirectional control, a byte that is no UTF-8.
std::string check_plain_text(std::string_view text, std::string_view where) {
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = utf8_character(text, c);
    if (length == 0) return "a byte that is no UTF-8 raw on " + std::string(where);
    if ((c < 0x20 && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) {
      return "a control byte raw on " + std::string(where);
    }
    if (bidirectional_control(c)) return "a bidirectional control raw on " + std::string(where);
    text.remove_prefix(length);
  }
  return {};
}

// Nothing but the answer: every file as it was, no file made.
std::string check_files_untouched(const Outcome& outcome) {
  if (outcome.files_after != outcome.files_before) return "a file was touched by an answer";
  if (!outcome.still_open.empty()) return "left open: " + outcome.still_open.front();
  return {};
}

// --help and --version: the text on standard output, whole (status 0) or
// cut where standard output refused it (status 2).
std::string check_answer(const Scene& scene, const Outcome& outcome, Asked asked) {
  const bool may_drop = scene.standard_output == StandardOutput::full ||
                        scene.standard_output == StandardOutput::limited ||
                        outcome.fault_on_standard_output;
  const std::string_view text = outcome.console;
  bool whole;
  if (asked == Asked::version) {
    const std::string wanted = std::string(kProgram) + "\n";
    whole = text == wanted;
    if (!whole && std::string_view(wanted).substr(0, text.size()) != text) return "not the version";
  } else {
    whole = text.substr(0, conversion::kUsageLine.size()) == conversion::kUsageLine &&
            text.ends_with("See f05toxyz(1).\n");
    if (text.find('\r') != text.npos) return "a CR in the help text";
  }
  if (whole && outcome.exit_status != 0)
    return "a whole answer with status " + std::to_string(outcome.exit_status);
  if (!whole && (outcome.exit_status != 2 || !may_drop)) return "an answer cut without cause";
  if (!outcome.errors.empty()) return "an answer wrote to standard error";
  return check_files_untouched(outcome);
}

// A usage error: the words and the usage line on standard error, status 2.
std::string check_usage_error(const Outcome& outcome) {
  if (outcome.exit_status != 2)
    return "a usage error with status " + std::to_string(outcome.exit_status);
  if (!outcome.console.empty()) return "a usage error wrote to standard output";
  const std::string_view errors = outcome.errors;
  const bool whole = errors.starts_with("f05toxyz: ") && errors.ends_with(conversion::kUsageLine);
  if (!whole && !outcome.fault_on_standard_error) return "a usage error's message is not whole";
  std::string problem = check_plain_text(errors, "standard error");
  if (!problem.empty()) return problem;
  return check_files_untouched(outcome);
}

// Where a console line starts inside text: a diagnostic or a report, the
// first of them; npos when neither does. No warning's own words hold
// either start.
std::size_t console_line_start(std::string_view text) {
  return std::min(text.find("*ERR* "), text.find("*** "));
}

// Standard error without its warnings, notes and hints ("f05toxyz:
// warning: ...", "f05toxyz: note: ...", "f05toxyz: F05: no coordinate
// block ..." and LF, no control byte raw), which may stand among the
// console's lines; problem says what was wrong with one. torn: a write to
// standard error failed, and a warning may end it unfinished (a warning is
// then dropped).
std::string without_warnings(std::string_view errors, bool torn, std::string& problem) {
  // Every such line starts so: a warning, a note after a data problem (the
  // last whole block), a hint.
  constexpr std::string_view kWarning = "f05toxyz: ";
  std::string rest;
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    const std::string_view line = errors.substr(0, end == errors.npos ? errors.size() : end + 1);
    const bool last = line.size() == errors.size() && !line.ends_with("\n");
    const auto starts = [&](std::string_view prefix) {
      return line.starts_with(prefix.substr(0, std::min(line.size(), prefix.size()))) &&
             (last ? torn : line.starts_with(prefix) && (torn || !line.ends_with("\r\n")));
    };
    const bool warning = starts(kWarning);
    // A torn warning is not ended before the console line that follows it:
    // a diagnostic, or a report of a later block (with the data on
    // standard output, the console is standard error).
    const std::size_t follower = torn && warning ? console_line_start(line) : line.npos;
    if (warning && problem.empty())
      problem = check_plain_text(line.substr(0, follower), "a warning");
    if (!warning) rest += line;
    if (follower != line.npos) rest += line.substr(follower);
    errors.remove_prefix(line.size());
  }
  return rest;
}

// Text without the JSON lines of --report ("{" to the line's end, LF
// included; a last one may be cut).
std::string without_summaries(std::string_view text) {
  std::string rest;
  bool line_start = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == text.npos ? text.size() : end + 1);
    if (!(line_start && line.starts_with("{"))) rest += line;
    line_start = line.ends_with("\n");
    text.remove_prefix(line.size());
  }
  return rest;
}

// A status of 2 that the summaries explain: --report could not write them,
// and said so (into a file or to standard output), or standard error
// itself refused them.
bool summary_failed(const Request& request, const Outcome& outcome, bool standard_output_may_drop) {
  if (outcome.exit_status != 2) return false;
  switch (request.summary) {
    case Summary::none: return false;
    case Summary::standard_error: return outcome.fault_on_standard_error;
    case Summary::standard_output:
      return standard_output_may_drop &&
             (outcome.errors.find("f05toxyz: cannot write the report to standard output: ") !=
                  std::string::npos ||
              outcome.fault_on_standard_error);
    case Summary::file:
      return outcome.errors.find("f05toxyz: cannot write the report ") != std::string::npos ||
             outcome.fault_on_standard_error;
  }
  return false;
}

// The worst status of the inputs standard error names as not converted
// ("f05toxyz: NAME: not converted (status S)"); -1 when it names none.
int worst_not_converted(std::string_view errors) {
  constexpr std::string_view kNotConverted = ": not converted (status ";
  int worst = -1;
  for (std::size_t at = errors.find(kNotConverted); at != errors.npos;
       at = errors.find(kNotConverted, at + 1)) {
    const std::size_t digit = at + kNotConverted.size();
    if (digit < errors.size() && is_digit(errors[digit]) && digit + 1 < errors.size() &&
        errors[digit + 1] == ')') {
      worst = std::max(worst, errors[digit] - '0');
    }
  }
  return worst;
}

// One XYZ atom line: "symbol x y z".
std::string check_xyz_atom_line(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view symbol = line.substr(0, blank);
  if (symbol.empty() || symbol.size() > 2 || !is_upper(symbol[0]) ||
      (symbol.size() == 2 && (symbol[1] < 'a' || symbol[1] > 'z'))) {
    return "XYZ atom line without a symbol";
  }
  int fields = 0;
  std::string_view rest = blank == line.npos ? std::string_view() : line.substr(blank + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find(' ');
    const std::string_view field = rest.substr(0, next);
    const bool stars = !field.empty() && field.find_first_not_of('*') == field.npos;
    const std::size_t point = field.find('.');
    const bool number = point != field.npos && field.size() - point == 7 &&
                        field.find_first_not_of("-0123456789.") == field.npos;
    if (!stars && !number) return "XYZ coordinate malformed";
    ++fields;
    rest = next == rest.npos ? std::string_view() : rest.substr(next + 1);
  }
  return fields == 3 ? std::string() : "XYZ atom line without three coordinates";
}

// An XYZ file: frames of the count, the comment line, then "symbol x y z"
// per atom, each line ending in LF (one frame unless --all). complete: the
// run ended normally, so every frame is whole.
std::string check_xyz_records(std::string_view output, bool complete, bool may_be_torn) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (end == output.npos) {
      if (may_be_torn) break;
      return "XYZ line without LF";
    }
    lines.push_back(output.substr(0, end));
    output.remove_prefix(end + 1);
  }
  if (lines.empty()) return may_be_torn ? std::string() : "XYZ output without a count";
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::string_view count_text = lines[at];
    if (count_text.empty() || count_text.size() > 3 ||
        count_text.find_first_not_of("0123456789") != count_text.npos) {
      return "XYZ count is not a number";
    }
    const std::size_t count = std::stoul(std::string(count_text));
    if (at + 1 < lines.size()) {
      const std::string_view comment = lines[at + 1];
      if (!comment.starts_with("Properties=species:S:1:pos:R:3 ") ||
          comment.find(" input=\"") == comment.npos ||
          !comment.ends_with(" program=\"" + std::string(kProgram) + "\"")) {
        return "XYZ comment line malformed";
      }
      std::string problem = check_plain_text(comment, "the XYZ comment line");
      if (!problem.empty() || comment.find('\r') != comment.npos)
        return "XYZ comment line not plain";
    }
    const std::size_t first_atom = at + 2;
    const std::size_t end = std::min(lines.size(), first_atom + count);
    for (std::size_t i = first_atom; i < end; ++i) {
      std::string problem = check_xyz_atom_line(lines[i]);
      if (!problem.empty()) return problem;
    }
    const bool whole = first_atom + count <= lines.size();
    if (!whole && complete) return "XYZ normal end without every atom";
    at = first_atom + count;
  }
  return {};
}

}  // namespace

std::string check_one_run(const Scene& scene, const Outcome& outcome) {
  const Request request = request_of(scene.arguments);
  switch (request.asked) {
    case Asked::help:
    case Asked::version: return check_answer(scene, outcome, request.asked);
    case Asked::usage_error: return check_usage_error(outcome);
    case Asked::convert: break;
  }
  // With the data on standard output, the console is standard error.
  const bool data_on_standard_output = request.output == kStandardStream;
  const bool input_from_standard_input = request.input == kStandardStream;
  const bool standard_output_may_drop = scene.standard_output == StandardOutput::full ||
                                        scene.standard_output == StandardOutput::limited ||
                                        outcome.fault_on_standard_output;
  const bool console_may_drop =
      data_on_standard_output ? outcome.fault_on_standard_error : standard_output_may_drop;
  // The summaries' JSON lines, where --report put them, are no console's.
  const std::string standard_output = request.summary == Summary::standard_output
                                          ? without_summaries(outcome.console)
                                          : outcome.console;
  std::string warning_problem;
  const std::string errors = without_warnings(request.summary == Summary::standard_error
                                                  ? without_summaries(outcome.errors)
                                                  : outcome.errors,
                                              outcome.fault_on_standard_error, warning_problem);
  if (!warning_problem.empty()) return warning_problem;
  Console console = split_console(data_on_standard_output ? errors : standard_output);
  // Several inputs give their consoles one after the other, each in the
  // order of a run of its own (their runs alone are checked so).
  const bool one_console = !request.many || request.inputs.size() <= 1;
  if (!data_on_standard_output && !errors.empty() && !outcome.fault_on_standard_error) {
    return "standard error holds more than warnings";
  }
  bool any_diagnostic = false;
  for (std::string_view line : console.lines) {
    if (!console_may_drop && !is_report(line) && !is_diagnostic(line) &&
        (one_console || !is_torn_report(line))) {
      return "unknown console line: \"" + std::string(line) + "\"";
    }
    std::string problem = check_plain_text(line, "the console");
    if (!problem.empty()) return problem;
    any_diagnostic = any_diagnostic || line.find("*ERR* ") != line.npos;
  }
  const bool cut = !console.torn.empty();
  if (cut && !console_may_drop) return "console line without CR LF";
  std::string order = !one_console       ? std::string()
                      : console_may_drop ? check_dropping_console(console.lines, console.torn)
                                         : check_order(console.lines);
  if (!order.empty()) return order;

  // The exit status agrees with the console. A console that dropped bytes
  // may have lost the very line that explains a status of 2.
  int expected_status = any_diagnostic || cut ? 2 : console.lines.empty() ? 0 : 1;
  const bool explained_by_drop = console_may_drop && outcome.exit_status == 2;
  if (request.many) {
    // The worst of the inputs': at least what the consoles and each input
    // not converted say, 0 only when every input converted.
    const int named = worst_not_converted(outcome.errors);
    const int least = std::max(console_may_drop ? 0 : expected_status, named);
    if (outcome.exit_status < least || (outcome.exit_status == 0 && named >= 0) ||
        outcome.exit_status > 2) {
      return "exit status " + std::to_string(outcome.exit_status) + " of many inputs, where " +
             std::to_string(least) + " at least was said";
    }
  } else if (outcome.exit_status != expected_status && !explained_by_drop &&
             !summary_failed(request, outcome, standard_output_may_drop)) {
    return "exit status " + std::to_string(outcome.exit_status) + " with a console that says " +
           std::to_string(expected_status);
  }

  // Every connection is closed; standard output is never closed.
  if (!outcome.still_open.empty()) return "left open: " + outcome.still_open.front();
  if (outcome.standard_output_closed) return "standard output was closed";

  const std::string fifo_name = scene.input_through_environment ? kRedirectedInput : kInputName;
  const std::string input_name =
      request.input && !input_from_standard_input ? *request.input : fifo_name;
  // The output as named, or as the variable of the scene redirects it.
  auto redirected_output = [&]() -> std::string {
    switch (scene.unusual) {
      case Unusual::output_null_device: return "/dev/null";
      case Unusual::output_full_device: return "/dev/full";
      case Unusual::output_is_input: return std::string(fifo_name);
      default: return kOutputName;
    }
  };
  const std::string output_name = request.output ? *request.output : redirected_output();
  auto is_directory = [&](const std::string& name) {
    return is_directory_word(name) ||
           (scene.unusual == Unusual::input_directory && name == fifo_name) ||
           (scene.unusual == Unusual::output_directory && name == kOutputName);
  };
  const bool normal_end = outcome.exit_status < 2;
  auto check_data = [&](std::string_view data, bool may_be_torn) {
    return request.xyz ? check_xyz_records(data, normal_end, may_be_torn)
                       : check_records(data, normal_end, may_be_torn);
  };

  // Every file but the output is as it was (what a FIFO held is gone once
  // read), and no file but the output is made.
  for (const auto& [name, bytes] : outcome.files_before) {
    if (!data_on_standard_output && name == output_name) continue;
    if (scene.input_fifo && name == fifo_name) continue;
    if (file_in(outcome.files_after, name) != bytes) return name + " was changed";
  }
  for (const auto& [name, bytes] : outcome.files_after) {
    if (file_in(outcome.files_before, name)) continue;
    if (request.summary == Summary::file && name == request.summary_file) continue;
    if (data_on_standard_output || name != output_name) return "a stray file was made: " + name;
  }
  // Standard input a directory has no records: refused as a named one is.
  if (input_from_standard_input && (scene.streams & kStandardInputDirectory) != 0 &&
      (scene.streams & kStandardInputClosed) == 0 && outcome.exit_status != 2) {
    return "standard input a directory, yet the exit status is " +
           std::to_string(outcome.exit_status);
  }
  // Without an input to read, the run ends before the output is opened.
  const bool input_missing =
      !input_from_standard_input && !file_in(outcome.files_before, input_name);
  if (!request.many &&
      (input_missing || (!input_from_standard_input && is_directory(input_name)))) {
    if (!data_on_standard_output && !file_in(outcome.files_before, output_name) &&
        file_in(outcome.files_after, output_name)) {
      return "an output was made although the input could not be opened";
    }
    if (outcome.exit_status != 2)
      return "the input could not be opened, yet the exit status is not 2";
  }

  // A data problem writes nothing, except in the traditional run (no
  // --xyz, --all, --last or --frame), which keeps its count line of 0.
  const bool traditional = !request.xyz && !request.all && !request.last && !request.frame;
  // --keep-going writes the inputs that converted beside those that did not.
  const bool kept_going = request.many && request.keep_going;
  if (data_on_standard_output) {
    if (standard_output.empty()) return {};
    if (outcome.exit_status == 1 && !traditional && !kept_going)
      return "a data problem wrote the output";
    return check_data(standard_output, standard_output_may_drop);
  }
  // The output: as it was, or the records of this run and nothing else.
  const std::optional<std::string> before = file_in(outcome.files_before, output_name);
  const std::optional<std::string> after = file_in(outcome.files_after, output_name);
  if (is_directory(output_name)) {
    return after == before ? std::string() : "the directory named as output was changed";
  }
  // A FIFO as the output passes the lines on behind what it held: its
  // bytes are no file's contents.
  if (scene.input_fifo && output_name == fifo_name) return {};
  // One file under both names is refused before a byte is written; a
  // FIFO or a device may be both.
  if (!input_from_standard_input && output_name == input_name && before) {
    if (scene.input_fifo && input_name == fifo_name) return {};
    if (output_name == "/dev/null" || output_name == "/dev/full") return {};
    return after == before ? std::string() : "the input, named as output too, was written";
  }
  if (!after) {
    if (before) return "the old output was removed";
    return {};  // the run ended before the output was opened
  }
  if (*after == before.value_or("")) return {};  // as it was, or made and left empty
  if (outcome.exit_status == 1 && !traditional && !kept_going)
    return "a data problem wrote the output";
  if (output_name == kOutputName && scene.old_output &&
      scene.old_output_kind == OldOutput::read_only) {
    return "a read-only output was changed";
  }
  // The first record cuts the file where it starts before it is written;
  // when that write fails, no record of the run, and nothing old, is left.
  if (after->empty() && outcome.exit_status == 2) return {};
  return check_data(
      *after, output_name == kOutputName && scene.output_capacity_limited && outcome.fault_hit);
}

namespace {

// --- What holds between runs of one scene.

struct Converted {
  int status = -1;
  std::optional<std::string> data;  // the output as the run left it
  std::string console;
  std::string errors;
};

// The scene run again with these options before its own names.
Converted run_with(const Scene& scene, const Request& request, std::vector<std::string> options) {
  Scene again = scene;
  again.arguments = std::move(options);
  const auto dashed = [](const std::optional<std::string>& name) {
    return name && name->size() > 1 && (*name)[0] == '-';
  };
  if (dashed(request.input) || dashed(request.output)) again.arguments.emplace_back("--");
  if (request.input) again.arguments.push_back(*request.input);
  // -o OUT without an input reads the traditional F05, named here so that
  // OUT stays the output.
  if (!request.input && request.output) {
    again.arguments.emplace_back(scene.input_through_environment ? kRedirectedInput : kInputName);
  }
  if (request.output) again.arguments.push_back(*request.output);
  const Outcome outcome = run_scene(again);
  Converted converted;
  converted.status = outcome.exit_status;
  converted.data = request.output == kStandardStream ? std::optional<std::string>(outcome.console)
                                                     : outcome.output;
  converted.console = outcome.console;
  converted.errors = outcome.errors;
  return converted;
}

// The scene run again with these arguments in place of its own.
Outcome run_words(const Scene& scene, std::vector<std::string> words) {
  Scene again = scene;
  again.arguments = std::move(words);
  return run_scene(again);
}

struct Frame {
  std::string_view count;
  std::string comment;  // without its frame=N
  std::vector<std::string_view> atoms;
};

// The frames of an XYZ text that kept its promises; empty when it is none.
std::vector<Frame> xyz_frames(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == text.npos) return {};
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  std::vector<Frame> frames;
  for (std::size_t at = 0; at + 1 < lines.size();) {
    Frame frame;
    frame.count = lines[at];
    if (frame.count.empty() || frame.count.size() > 6 ||
        frame.count.find_first_not_of("0123456789") != frame.count.npos) {
      return {};
    }
    const std::size_t count = std::stoul(std::string(frame.count));
    frame.comment = lines[at + 1];
    // The block's number and the input's count of blocks differ by mode,
    // and so does how much of a long title fits the line beside them (the
    // title goes first: it may hold any text).
    const std::size_t title = frame.comment.find(" title=\"");
    if (title != frame.comment.npos) {
      std::size_t end = title + 8;
      while (end < frame.comment.size() && frame.comment[end] != '"') {
        end += frame.comment[end] == '\\' ? std::size_t{2} : std::size_t{1};
      }
      frame.comment.erase(title, std::min(end + 1, frame.comment.size()) - title);
    }
    for (const std::string_view name : {" frame=", " of=", " index="}) {
      const std::size_t key = frame.comment.find(name);
      if (key == frame.comment.npos) continue;
      const std::size_t end = frame.comment.find(' ', key + 1);
      frame.comment.erase(key, end == frame.comment.npos ? frame.comment.npos : end - key);
    }
    if (at + 2 + count > lines.size()) return {};
    frame.atoms.assign(lines.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       lines.begin() + static_cast<std::ptrdiff_t>(at + 2 + count));
    frames.push_back(std::move(frame));
    at += 2 + count;
  }
  return frames;
}

bool same_frame(const Frame& a, const Frame& b) {
  return a.count == b.count && a.comment == b.comment && a.atoms == b.atoms;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t end = line.find(' ');
    words.push_back(line.substr(0, end));
    line.remove_prefix(end == line.npos ? line.size() : end + 1);
  }
  return words;
}

// The fixed columns and the XYZ form of one block: the same atoms, the
// same symbols (an unknown element blank in one, X in the other), the
// same digits of every coordinate that fits its ten columns.
std::string compare_forms(std::string_view fixed, std::string_view xyz) {
  const std::vector<Frame> frames = xyz_frames(xyz);
  if (fixed.empty() && xyz.empty()) return {};
  if (frames.size() != 1 || fixed.size() < kCountLineLength + 2)
    return "the fixed and XYZ forms hold different blocks";
  const Frame& frame = frames.front();
  std::string_view count = fixed.substr(2, 4);
  count.remove_prefix(std::min(count.find_first_not_of(' '), count.size()));
  if (count != frame.count) return "the fixed and XYZ forms count different atoms";
  for (std::size_t i = 0; i < frame.atoms.size(); ++i) {
    const std::size_t at = kCountLineLength + 2 + i * (kAtomLineLength + 2);
    if (fixed.size() < at + kAtomLineLength) return "the fixed form lacks an atom the XYZ form has";
    const std::string_view line = fixed.substr(at, kAtomLineLength);
    const std::vector<std::string_view> words = words_of(frame.atoms[i]);
    if (words.size() != 4) return "an XYZ atom line without four words";
    std::string_view symbol = line.substr(7, 2);
    if (symbol == std::string_view("\0\0", 2)) symbol = "X";
    if (symbol.back() == ' ') symbol.remove_suffix(1);
    if (symbol != words[0])
      return "atom " + std::to_string(i + 1) + ": the two forms name different elements";
    for (std::size_t k = 0; k < 3; ++k) {
      std::string_view value = line.substr(13 + 12 * k, 10);
      if (value.find_first_not_of('*') == value.npos) continue;  // too wide for the fixed columns
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      if (value != words[k + 1]) {
        return "atom " + std::to_string(i + 1) + ": the two forms disagree: " + std::string(value) +
               " and " + std::string(words[k + 1]);
      }
    }
  }
  return {};
}

// With a fault, a limit or a closed stream the runs go different ways;
// a clean scene that converts is run in each form and each choice of
// blocks, and they must agree.
// Two outputs of the same frames; true when neither holds any (a device).
bool same_frames(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.value_or("").empty() && b.value_or("").empty()) return true;
  if (!a || !b) return false;
  const std::vector<Frame> first = xyz_frames(*a);
  const std::vector<Frame> second = xyz_frames(*b);
  if (first.empty() || first.size() != second.size()) return false;
  for (std::size_t f = 0; f < first.size(); ++f) {
    if (!same_frame(first[f], second[f])) return false;
  }
  return true;
}

// Blocks by number and -o with one input, against the runs without them:
// --frame 1 is the plain --xyz's block, --frame=-1 is --last to the byte,
// and -o OUT INPUT ends as INPUT OUT does, with the same frames.
std::string check_option_relations(const Scene& scene, const Request& request, const Converted& xyz,
                                   const Converted& last) {
  const Converted first = run_with(scene, request, {"--xyz", "--frame", "1"});
  if (first.status == 0 && xyz.status == 0 && !same_frames(first.data, xyz.data))
    return "--frame 1 is not the plain --xyz";
  const Converted minus = run_with(scene, request, {"--xyz", "--frame=-1"});
  if (minus.status != last.status || minus.data != last.data || minus.console != last.console ||
      minus.errors != last.errors) {
    return "--frame=-1 is not --last";
  }
  const std::string out = request.output.value_or(kOutputName);
  const std::string in =
      request.input.value_or(scene.input_through_environment ? kRedirectedInput : kInputName);
  // A FIFO may be both ends of a plain run, and a directory stands for
  // its F05 only with -o.
  if (scene.input_fifo || in == out || is_directory_word(in)) return {};
  std::vector<std::string> words = {"--xyz", "-o", out};
  if (request.input) words.insert(words.end(), {"--", *request.input});
  const Outcome alone = run_words(scene, words);
  // (An output that cannot be opened ends the plain run at once, and -o
  // only once every input is read, after a data problem perhaps.)
  if (xyz.status != 2 && alone.exit_status != xyz.status) {
    return "-o with one input ends with status " + std::to_string(alone.exit_status) +
           ", the run without it with " + std::to_string(xyz.status);
  }
  const std::optional<std::string> data =
      out == kStandardStream ? std::optional<std::string>(alone.console) : alone.output;
  if (xyz.status == 0 && !same_frames(data, xyz.data))
    return "-o with one input wrote other frames than the run without it";
  return {};
}

// The first bytes the converter tells a compressed format by (or the
// start of them).
constexpr std::string_view kCompressedStarts[] = {"\x1f\x8b", "\xfd\x37zXZ", "BZh",
                                                  "\x28\xb5\x2f\xfd"};

// The runs that must end exactly as the scene's own: its inputs not
// compressed; an option=VALUE written as two words; --keep-going added
// where every input converted; --report taken away (its lines apart).
std::string check_twins(const Scene& scene, const Request& request, const Outcome& outcome) {
  const auto differ = [&](const Outcome& twin, bool errors_too) {
    return twin.exit_status != outcome.exit_status || twin.output != outcome.output ||
           twin.console != outcome.console || (errors_too && twin.errors != outcome.errors);
  };
  // Bytes that already show a compressed format are read as such plain,
  // and as text once the harness compressed them again.
  const bool shows_a_format =
      std::any_of(std::begin(kCompressedStarts), std::end(kCompressedStarts),
                  [&scene](std::string_view start) { return scene.input.starts_with(start); });
  if (scene.compression != Compression::none && !shows_a_format) {
    Scene plain = scene;
    plain.compression = Compression::none;
    Outcome twin = run_scene(plain);
    // An output that is an input file, left as it was, holds what each
    // twin was given.
    const std::string name = request.output.value_or(kOutputName);
    if (twin.output == file_in(twin.files_before, name) &&
        outcome.output == file_in(outcome.files_before, name)) {
      twin.output = outcome.output;
    }
    if (differ(twin, true)) return "a compressed input ends otherwise than its plain twin";
  }
  std::vector<std::string> split;
  bool options_ended = false;
  bool value = false;  // the word is the value of the option before it
  for (const std::string& word : scene.arguments) {
    const std::size_t equals = word.find('=');
    const bool spelled = word.starts_with("--frame=") || word.starts_with("--output=") ||
                         word.starts_with("--report=");
    const bool taken = value;
    value = !taken && !options_ended &&
            (word == "-o" || word == "--output" || word == "--report" || word == "--frame");
    options_ended = options_ended || (!taken && word == "--");
    if (spelled && !taken && !options_ended) {
      split.push_back(word.substr(0, equals));
      split.push_back(word.substr(equals + 1));
    } else {
      split.push_back(word);
    }
  }
  // (A usage error names the option as it was written.)
  if (split.size() != scene.arguments.size() &&
      differ(run_words(scene, split), request.asked == Asked::convert)) {
    return "an option written --name=VALUE ends otherwise than in two words";
  }
  if (request.asked != Asked::convert) return {};
  if (request.many && !request.keep_going && outcome.exit_status == 0) {
    std::vector<std::string> words = {"--keep-going"};
    words.insert(words.end(), scene.arguments.begin(), scene.arguments.end());
    if (differ(run_words(scene, words), true))
      return "--keep-going changed a run that converted all";
  }
  if (request.summary == Summary::none) return {};
  std::vector<std::string> words;
  options_ended = false;
  value = false;
  bool report_value = false;
  for (const std::string& word : scene.arguments) {
    const bool taken = value;
    const bool dropped =
        taken ? report_value
              : !options_ended && (word == "--report" || word.starts_with("--report="));
    value = !taken && !options_ended &&
            (word == "-o" || word == "--output" || word == "--report" || word == "--frame");
    report_value = value && word == "--report";
    options_ended = options_ended || (!taken && word == "--");
    if (!dropped) words.push_back(word);
  }
  const Outcome without = run_words(scene, words);
  const bool on_output = request.summary == Summary::standard_output;
  const bool on_errors = request.summary == Summary::standard_error;
  if (without.exit_status != outcome.exit_status ||
      without.console != (on_output ? without_summaries(outcome.console) : outcome.console) ||
      without.errors != (on_errors ? without_summaries(outcome.errors) : outcome.errors) ||
      (request.output != kStandardStream && without.output != outcome.output)) {
    return "--report changed the run";
  }
  // One object per input, each with its status; without -o, the run's.
  const std::string_view where = on_output   ? std::string_view(outcome.console)
                                 : on_errors ? std::string_view(outcome.errors)
                                             : std::string_view();
  std::string lines;
  if (request.summary == Summary::file) {
    lines = file_in(outcome.files_after, request.summary_file).value_or("");
  } else {
    for (std::string_view rest = where; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end == rest.npos ? rest.size() : end + 1);
      if (line.starts_with("{")) lines += line;
      rest.remove_prefix(line.size());
    }
  }
  const std::size_t inputs = request.many ? std::max<std::size_t>(request.inputs.size(), 1) : 1;
  std::size_t count = 0;
  for (std::string_view rest = lines; !rest.empty(); ++count) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.starts_with("{\"input\":") || !line.ends_with("}") || end == rest.npos)
      return "a --report line is no summary: " + std::string(line.substr(0, 80));
    const std::size_t status = line.find(",\"status\":");
    if (status == line.npos) return "a --report line without a status";
    if (!request.many && line.substr(status + 10, 2) != std::to_string(outcome.exit_status) + ",") {
      return "the --report status is not the run's";
    }
    rest.remove_prefix(end + 1);
  }
  if (count != inputs) {
    return std::to_string(count) + " --report lines for " + std::to_string(inputs) + " inputs";
  }
  return {};
}

// Faults, limits and closed streams make runs go different ways.
bool clean(const Scene& scene) {
  return scene.fault_call == 0 && scene.unusual == Unusual::none &&
         scene.standard_output == StandardOutput::file && !scene.output_capacity_limited &&
         !scene.input_write_only && scene.streams == 0;
}

std::string check_relations(const Scene& scene, const Outcome& outcome, bool relations_always) {
  if (!clean(scene)) return {};
  // Five more runs: for a small input only, so that fuzzing keeps its pace
  // (the seeds' large files are checked so in the tests).
  if (scene.input.size() > kRelationsLimit && !relations_always) return {};
  const Request request = request_of(scene.arguments);
  std::string twins = check_twins(scene, request, outcome);
  if (!twins.empty()) return twins;
  if (request.asked != Asked::convert) return {};
  const Converted fixed = run_with(scene, request, {});
  const Converted xyz = run_with(scene, request, {"--xyz"});
  const Converted codata = run_with(scene, request, {"--xyz", "--codata"});
  const Converted all = run_with(scene, request, {"--xyz", "--all"});
  const Converted last = run_with(scene, request, {"--xyz", "--last"});
  std::string options = check_option_relations(scene, request, xyz, last);
  if (!options.empty()) return options;
  // Only the traditional run reads on after a search that found nothing
  // (the atomic numbers, for its count line of 0), and may end there in a
  // diagnostic; every other run stops at the report.
  const bool read_on = fixed.status == 2 && xyz.status == 1;
  if (fixed.status != xyz.status && !read_on) {
    return "the fixed form ends with status " + std::to_string(fixed.status) + ", --xyz with " +
           std::to_string(xyz.status);
  }
  if (codata.status != xyz.status) {
    return "--codata ends with status " + std::to_string(codata.status) +
           ", the run without it with " + std::to_string(xyz.status);
  }
  if (xyz.status != 0 || !xyz.data) return {};
  if (fixed.data) {
    std::string problem = compare_forms(*fixed.data, *xyz.data);
    if (!problem.empty()) return problem;
  }
  const std::vector<Frame> plain = xyz_frames(*xyz.data);
  if (codata.data) {
    const std::vector<Frame> scaled = xyz_frames(*codata.data);
    bool same = scaled.size() == plain.size();
    for (std::size_t f = 0; same && f < plain.size(); ++f) {
      same = scaled[f].count == plain[f].count;
      for (std::size_t i = 0; same && i < plain[f].atoms.size(); ++i) {
        same = words_of(scaled[f].atoms[i]).front() == words_of(plain[f].atoms[i]).front();
      }
    }
    if (!same) return "--codata wrote other atoms than the run without it";
  }
  if (all.status != 0 || !all.data || plain.size() != 1) return {};
  const std::vector<Frame> frames = xyz_frames(*all.data);
  if (frames.empty() || !same_frame(frames.front(), plain.front())) {
    return "the first frame of --all is not the plain --xyz";
  }
  if (last.status == 0 && last.data) {
    const std::vector<Frame> alone = xyz_frames(*last.data);
    if (alone.size() != 1 || !same_frame(frames.back(), alone.front()))
      return "the last frame of --all is not --last";
  }
  return {};
}

// A console stream closed when the run started: what was asked of a
// closed standard output is refused (status 2); anything else ends as the
// run with the stream open does, files and the other stream alike.
std::string check_closed_streams(const Scene& scene, const Outcome& outcome) {
  if (!outcome.still_open.empty()) return "left open: " + outcome.still_open.front();
  const Request request = request_of(scene.arguments);
  const bool output_closed = (scene.streams & kStandardOutputClosed) != 0;
  const bool errors_closed = (scene.streams & kStandardErrorClosed) != 0;
  const bool wanted_on_output =
      request.asked == Asked::help || request.asked == Asked::version ||
      (request.asked == Asked::convert && request.output == kStandardStream);
  if (output_closed && wanted_on_output) {
    // -o - opens standard output only when an input converted: with none,
    // the status is the inputs' own, and nothing was asked of it.
    const bool nothing_to_write = request.many && outcome.exit_status == 1;
    if (outcome.exit_status != 2 && !nothing_to_write) {
      return "standard output closed, asked for, and the exit status is " +
             std::to_string(outcome.exit_status);
    }
    return check_plain_text(outcome.errors, "standard error");
  }
  if (scene.fault_call != 0) return {};  // the two runs' calls need not match
  Scene open = scene;
  open.streams =
      static_cast<std::uint8_t>(open.streams & ~(kStandardOutputClosed | kStandardErrorClosed));
  if (output_closed) open.standard_output = StandardOutput::file;
  const Outcome seen = run_scene(open);
  if (outcome.exit_status != seen.exit_status) {
    return "exit status " + std::to_string(outcome.exit_status) +
           " with a console stream closed, " + std::to_string(seen.exit_status) + " with it open";
  }
  if (outcome.files_after != seen.files_after)
    return "a closed console stream changed what a file holds";
  if (!output_closed && outcome.console != seen.console)
    return "standard error closed changed standard output";
  if (!errors_closed && outcome.errors != seen.errors)
    return "standard output closed changed standard error";
  return check_outcome(open, seen);
}

}  // namespace

std::string check_outcome(const Scene& scene, const Outcome& outcome) {
  if ((scene.streams & (kStandardOutputClosed | kStandardErrorClosed)) != 0) {
    return check_closed_streams(scene, outcome);
  }
  std::string problem = check_one_run(scene, outcome);
  if (!problem.empty()) return problem;
  return check_relations(scene, outcome, false);
}

std::string check_outcome_and_relations(const Scene& scene, const Outcome& outcome) {
  std::string problem = check_outcome(scene, outcome);
  if (!problem.empty() || scene.input.size() <= kRelationsLimit) return problem;
  return check_relations(scene, outcome, true);
}

}  // namespace f05fuzz
