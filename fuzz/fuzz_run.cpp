#include "fuzz_run.h"

#include <cerrno>
#include <cstring>
#include <utility>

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

// --- Building the scene.

void set_up(MemoryPlatform& system, const Scene& scene) {
  const char* input_name = scene.input_through_environment ? kRedirectedInput : kInputName;
  if (scene.input_through_environment) system.set_environment("f05", kRedirectedInput);
  MemoryFile input;
  input.kind = scene.input_fifo ? MemoryFile::Kind::fifo : MemoryFile::Kind::regular;
  input.bytes = scene.input;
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
    case Unusual::output_is_input:
      system.set_environment(kOutputName, input_name);
      break;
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

  MemoryFile& out = system.standard_output_file();
  switch (scene.standard_output) {
    case StandardOutput::file: break;
    case StandardOutput::terminal: out.kind = MemoryFile::Kind::terminal; break;
    case StandardOutput::full: out.kind = MemoryFile::Kind::full_device; break;
    case StandardOutput::limited: out.capacity = scene.limit; break;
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
  platform::Transferred write(platform::Handle handle, const void* data, std::size_t size) override {
    if (count(Call::write) && handle == next_.standard_output()) standard_output_write_ = true;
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
  platform::Opened open_temporary() override {
    count(Call::open);  // an open, as the fault injection counts it
    return next_.open_temporary();
  }
  std::string_view temporary_directory() override { return next_.temporary_directory(); }
  platform::FileState file_state(platform::Handle handle) override {
    return next_.file_state(handle);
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
  std::vector<Call> kinds_;
};

// --- Reading the console.

bool is_report(std::string_view line) {
  return line == kDataNotFound || line == kReadError || line == kTooManyAtoms;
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
  while (i < lines.size() && is_diagnostic(lines[i])) ++i;
  if (i != lines.size()) return "console line out of order: \"" + std::string(lines[i]) + "\"";
  return {};
}

// A piece of a report, as a write that failed part-way leaves it.
bool is_torn_report(std::string_view line) {
  for (std::string_view report : {kDataNotFound, kReadError, kTooManyAtoms}) {
    if (line.size() < report.size() && report.substr(0, line.size()) == line) return true;
  }
  return false;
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

}  // namespace

Scene parse_scene(const std::uint8_t* data, std::size_t size) {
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
  if (size > kHeaderSize) rest = {reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize};
  std::size_t separator = rest.find(kOutputSeparator);
  scene.input = std::string(rest.substr(0, separator));
  if (separator != rest.npos) {
    scene.old_output = std::string(rest.substr(separator + kOutputSeparator.size()));
  }
  return scene;
}

std::string frame_scene(const Scene& scene) {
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

Outcome run_scene(const Scene& scene) {
  MemoryPlatform memory;
  set_up(memory, scene);
  FaultInjection faults(memory);
  if (scene.fault_call != 0) faults.fail_any(scene.fault_call, fault_of(scene.fault_kind));
  CallObserver system(faults, scene.fault_call);
  Outcome outcome;
  outcome.exit_status = conversion::run_conversion(system);
  outcome.console = memory.console();
  outcome.output = memory.contents(kOutputName);
  outcome.input_after =
      memory.contents(scene.input_through_environment ? kRedirectedInput : kInputName);
  outcome.names_after = memory.names();
  outcome.still_open = memory.open_names();
  outcome.standard_output_closed = memory.standard_output_closed();
  outcome.calls = faults.calls();
  outcome.call_kinds = system.take_call_kinds();
  outcome.fault_hit = faults.fault_hit();
  outcome.fault_on_standard_output = faults.fault_hit() && system.watched_standard_output_write();
  return outcome;
}

std::string check_outcome(const Scene& scene, const Outcome& outcome) {
  const bool console_may_drop = scene.standard_output == StandardOutput::full ||
                                scene.standard_output == StandardOutput::limited ||
                                outcome.fault_on_standard_output;
  Console console = split_console(outcome.console);
  bool any_diagnostic = false;
  for (std::string_view line : console.lines) {
    if (!console_may_drop && !is_report(line) && !is_diagnostic(line)) {
      return "unknown console line: \"" + std::string(line) + "\"";
    }
    any_diagnostic = any_diagnostic || line.find("*ERR* ") != line.npos;
  }
  const bool cut = !console.torn.empty();
  if (cut && !console_may_drop) return "console line without CR LF";
  std::string order =
      console_may_drop ? check_dropping_console(console.lines, console.torn)
                       : check_order(console.lines);
  if (!order.empty()) return order;

  // The exit status agrees with the console. A console that dropped bytes
  // may have lost the very line that explains a status of 2.
  int expected_status = any_diagnostic || cut ? 2 : console.lines.empty() ? 0 : 1;
  const bool explained_by_drop = console_may_drop && outcome.exit_status == 2;
  if (outcome.exit_status != expected_status && !explained_by_drop) {
    return "exit status " + std::to_string(outcome.exit_status) + " with a console that says " +
           std::to_string(expected_status);
  }

  // Every connection is closed; standard output is never closed.
  if (!outcome.still_open.empty()) return "left open: " + outcome.still_open.front();
  if (outcome.standard_output_closed) return "standard output was closed";

  // The input is never written, and no file but the output is made.
  const bool input_is_data = scene.unusual != Unusual::input_absent &&
                             scene.unusual != Unusual::input_directory &&
                             scene.unusual != Unusual::output_is_input && !scene.input_fifo;
  if (input_is_data && outcome.input_after != scene.input) return "F05 was changed";
  for (const std::string& name : outcome.names_after) {
    if (name != kOutputName && name != kInputName && name != kRedirectedInput &&
        name != "/dev/null" && name != "/dev/full") {
      return "a stray file was made: " + name;
    }
  }
  // Without an input to read, the run ends before the output is opened.
  if (scene.unusual == Unusual::input_absent || scene.unusual == Unusual::input_directory) {
    if (!scene.old_output && !scene.output_capacity_limited && outcome.output) {
      return "an output was made although F05 could not be opened";
    }
    if (outcome.exit_status != 2) return "F05 could not be opened, yet the exit status is not 2";
  }

  // The output: as it was, or the records of this run and nothing else.
  std::string before = scene.old_output.value_or("");
  if (scene.unusual == Unusual::output_directory) {
    const bool still_a_directory = outcome.output && outcome.output->empty();
    return still_a_directory ? std::string() : "the directory named as output was changed";
  }
  if (scene.unusual == Unusual::output_is_input) {
    if (!outcome.input_after) return "F05 was removed";
    if (scene.input_fifo) return {};  // what a pipe held is gone once read
    if (*outcome.input_after == scene.input) return {};
    if (outcome.input_after->empty() && outcome.exit_status == 2) return {};
    return check_records(*outcome.input_after, outcome.exit_status < 2);
  }
  if (!outcome.output) {
    if (scene.old_output || scene.output_capacity_limited) return "the old output was removed";
    return {};  // the run ended before the output was opened
  }
  if (*outcome.output == before) return {};
  if (scene.old_output && scene.old_output_kind == OldOutput::read_only) {
    return "a read-only output was changed";
  }
  // The first record cuts the file where it starts before it is written;
  // when that write fails, no record of the run, and nothing old, is left.
  if (outcome.output->empty() && outcome.exit_status == 2) return {};
  const bool normal_end = outcome.exit_status < 2;
  return check_records(*outcome.output, normal_end,
                       scene.output_capacity_limited && outcome.fault_hit);
}

}  // namespace f05fuzz
