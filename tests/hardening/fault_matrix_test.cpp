// A fault at every platform call of a good run: each call in turn is made
// to fail, alone, and the run must say so, end with a status that agrees,
// close everything, and leave the output untouched or holding only whole
// records written before the fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conversion/run.h"
#include "fault_injection.h"
#include "memory_platform.h"
#include "sample_input.h"

namespace {

using platform::MemoryPlatform;
using platform::testing::Call;
using platform::testing::Fault;
using platform::testing::FaultInjection;

const std::string kInput = "F05";
const std::string kOutput = "F05quelt.xyz";
const std::string kReadError = "*** Read Error ***";
const std::string kDataNotFound = "*** Data Not Found ***";

struct Scenario {
  const char* name;
  std::string input;
  std::optional<std::string> old_output;
  std::optional<std::string> expected_output;  // when known beforehand
  std::string count_line;
};

std::vector<Scenario> scenarios() {
  return {
      {"SmallNewOutput", hardening::small_input(), std::nullopt, hardening::kSmallOutput,
       "     3\r\n"},
      {"SmallLongerOldOutput", hardening::small_input(),
       std::string(40, 'x') + "\r\n" + std::string(400, 'y'), hardening::kSmallOutput,
       "     3\r\n"},
      // Several blocks to read, a rewind that must seek, and an output
      // that fills its buffer more than once.
      {"LargeNewOutput", hardening::large_input(700, 150), std::nullopt, std::nullopt,
       "   700\r\n"},
  };
}

struct FaultKind {
  const char* name;
  Fault fault;
  std::string words;  // what the diagnostic must say
  bool writes_only;
};

std::vector<FaultKind> fault_kinds() {
  return {
      {"EIO", Fault::refused(EIO), std::strerror(EIO), false},
      {"ENOSPC", Fault::refused(ENOSPC), std::strerror(ENOSPC), false},
      {"ShortWrite", Fault::short_write(), "disk full", true},
  };
}

struct CallKind {
  const char* name;
  Call call;
};

constexpr CallKind kCallKinds[] = {
    {"attributes", Call::attributes}, {"open", Call::open},   {"read", Call::read},
    {"write", Call::write},           {"seek", Call::seek},   {"set_length", Call::set_length},
    {"close", Call::close},
};

struct Outcome {
  int status = -1;
  std::string console;
  std::optional<std::string> output;
  std::optional<std::string> input_after;
  std::size_t still_open = 0;
  std::uint64_t calls[std::size(kCallKinds)] = {};
  bool fault_hit = false;
};

Outcome run_case(const Scenario& scenario, const Call* call, std::uint64_t nth, const Fault& fault) {
  MemoryPlatform memory;
  memory.add_file(kInput, scenario.input);
  if (scenario.old_output) memory.add_file(kOutput, *scenario.old_output);
  FaultInjection system(memory);
  if (call != nullptr) system.fail(*call, nth, fault);
  Outcome result;
  result.status = conversion::run_conversion(system);
  result.console = memory.console();
  result.output = memory.contents(kOutput);
  result.input_after = memory.contents(kInput);
  result.still_open = memory.open_count();
  for (std::size_t k = 0; k < std::size(kCallKinds); ++k) result.calls[k] = system.calls(kCallKinds[k].call);
  result.fault_hit = system.fault_hit();
  return result;
}

std::vector<std::string> console_lines(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = console.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(console.substr(start, end - start));
  }
  EXPECT_EQ(start, console.size()) << "console bytes after the last CR LF";
  return lines;
}

bool is_diagnostic(const std::string& line) { return line.rfind("*ERR* ", 0) == 0; }

// The run told of the fault: a diagnostic in the fault's words, or, for a
// handled read, the coordinate stages' reports.
void expect_told(const Outcome& faulty, const FaultKind& kind, Call call) {
  std::vector<std::string> lines = console_lines(faulty.console);
  ASSERT_FALSE(lines.empty()) << "a fault nobody heard of";
  bool any_diagnostic = false;
  bool in_words = false;
  for (const auto& line : lines) {
    if (is_diagnostic(line)) {
      any_diagnostic = true;
      in_words = in_words || (line.rfind("*ERR* IO-09 ", 0) == 0 && line.find(kind.words) != std::string::npos);
    } else {
      EXPECT_TRUE(line == kReadError || line == kDataNotFound) << line;
    }
  }
  if (any_diagnostic) {
    EXPECT_TRUE(in_words) << "no IO-09 diagnostic saying \"" << kind.words << "\": " << faulty.console;
    EXPECT_EQ(faulty.status, 2);
  } else {
    EXPECT_EQ(call, Call::read) << "only a handled read reports without a diagnostic";
    EXPECT_NE(faulty.console.find(kReadError + "\r\n" + kDataNotFound + "\r\n"), std::string::npos)
        << faulty.console;
    EXPECT_EQ(faulty.status, 1);
  }
}

// A name whose attributes cannot be had counts as absent (the interface
// gives no reason): "F05" is then not found, while the output is opened,
// and so found, all the same.
void expect_attributes_fault_sound(const Outcome& faulty, const Outcome& good) {
  if (faulty.console.empty()) {
    EXPECT_EQ(faulty.status, 0);
    EXPECT_EQ(faulty.output, good.output);
    return;
  }
  std::vector<std::string> lines = console_lines(faulty.console);
  ASSERT_EQ(lines.size(), 1u) << faulty.console;
  EXPECT_EQ(lines[0].rfind("*ERR* IO-21 ", 0), 0u) << faulty.console;
  EXPECT_EQ(faulty.status, 2);
}

// Untouched, or whole records of the good output and nothing else.
void expect_output_sound(const Outcome& faulty, const Outcome& good, const Scenario& scenario) {
  const std::string before = scenario.old_output.value_or("");
  if (!faulty.output) {
    EXPECT_FALSE(scenario.old_output) << "the old output was removed";
    return;
  }
  if (*faulty.output == before) return;
  const std::string& out = *faulty.output;
  EXPECT_EQ(good.output->compare(0, out.size(), out), 0) << "bytes not from the good output";
  EXPECT_TRUE(out.empty() || out.compare(out.size() - 2, 2, "\r\n") == 0)
      << "torn record: the output ends in \"" << out.substr(out.size() > 20 ? out.size() - 20 : 0) << "\"";
}

TEST(FaultMatrix, EveryCallFailingAloneIsToldAndLosesNothing) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    const Outcome good = run_case(scenario, nullptr, 0, {});
    ASSERT_EQ(good.status, 0) << good.console;
    ASSERT_EQ(good.console, "");
    ASSERT_TRUE(good.output);
    ASSERT_EQ(good.still_open, 0u);
    if (scenario.expected_output) {
      EXPECT_EQ(*good.output, *scenario.expected_output);
    }
    EXPECT_EQ(good.output->substr(0, 8), scenario.count_line);

    std::uint64_t total = 0;
    for (std::size_t k = 0; k < std::size(kCallKinds); ++k) {
      const CallKind& call = kCallKinds[k];
      total += good.calls[k];
      for (std::uint64_t nth = 1; nth <= good.calls[k]; ++nth) {
        for (const FaultKind& kind : fault_kinds()) {
          if (kind.writes_only && call.call != Call::write) continue;
          SCOPED_TRACE(std::string(call.name) + " #" + std::to_string(nth) + " " + kind.name);
          const Outcome faulty = run_case(scenario, &call.call, nth, kind.fault);
          ASSERT_TRUE(faulty.fault_hit) << "the run did not make the same calls";
          if (call.call == Call::attributes) {
            expect_attributes_fault_sound(faulty, good);
          } else {
            expect_told(faulty, kind, call.call);
          }
          expect_output_sound(faulty, good, scenario);
          EXPECT_EQ(faulty.input_after, scenario.input) << "F05 was changed";
          // A refused close still releases its handle, as on POSIX.
          EXPECT_EQ(faulty.still_open, 0u) << "a connection left open";
        }
      }
    }
    std::string by_kind;
    for (std::size_t k = 0; k < std::size(kCallKinds); ++k) {
      by_kind.append(" ").append(kCallKinds[k].name).append(" ");
      by_kind.append(std::to_string(good.calls[k]));
    }
    std::printf("[ matrix   ] %s: %llu calls in the good run:%s\n", scenario.name,
                static_cast<unsigned long long>(total), by_kind.c_str());
    EXPECT_GT(good.calls[static_cast<std::size_t>(Call::write)], 0u);
    EXPECT_GT(good.calls[static_cast<std::size_t>(Call::set_length)], 0u);
  }
}

}  // namespace
