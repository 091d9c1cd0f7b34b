// A fault at every platform call of a good run: each call in turn is made
// to fail, alone, through the fuzz harness, and the run must keep every
// promise the harness checks (a status that agrees with the console,
// everything closed, F05 untouched, the output as it was or whole records),
// say so in the fault's words, and write only what the good run wrote.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "f05_builder.h"
#include "fault_injection.h"
#include "fuzz_run.h"

namespace {

using f05fuzz::Outcome;
using platform::testing::Call;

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
      {"SmallNewOutput", f05test::small_input(), std::nullopt, f05test::kSmallOutput, "     3\r\n"},
      {"SmallLongerOldOutput", f05test::small_input(),
       std::string(40, 'x') + "\r\n" + std::string(400, 'y'), f05test::kSmallOutput, "     3\r\n"},
      // Several blocks to read, a rewind that must seek, and an output
      // that fills its buffer more than once.
      {"LargeNewOutput", f05test::large_input(700, 150), std::nullopt, std::nullopt, "   700\r\n"},
  };
}

struct FaultKind {
  const char* name;
  f05fuzz::FaultKind kind;
  std::string words;  // what the diagnostic must say
  bool writes_only;
};

std::vector<FaultKind> fault_kinds() {
  return {
      {"EIO", f05fuzz::FaultKind::eio, std::strerror(EIO), false},
      {"ENOSPC", f05fuzz::FaultKind::enospc, std::strerror(ENOSPC), false},
      {"ShortWrite", f05fuzz::FaultKind::short_write, "disk full", true},
  };
}

constexpr const char* kCallNames[] = {"attributes", "open",       "read",  "write",
                                      "seek",       "set_length", "close", "replace"};
static_assert(std::size(kCallNames) == platform::testing::kCallKinds);

const char* name_of(Call call) { return kCallNames[static_cast<std::size_t>(call)]; }

f05fuzz::Scene scene_of(const Scenario& scenario) {
  f05fuzz::Scene scene;
  scene.input = scenario.input;
  scene.old_output = scenario.old_output;
  return scene;
}

std::vector<std::string> console_lines(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = console.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(console.substr(start, end - start));
  }
  return lines;
}

bool is_diagnostic(const std::string& line) { return line.rfind("*ERR* ", 0) == 0; }

// The run told of the fault in its own words: an IO-09 diagnostic that
// names it, or, for a handled read, the coordinate stages' reports.
void expect_told(const Outcome& faulty, const FaultKind& kind, Call call) {
  std::vector<std::string> lines = console_lines(faulty.console);
  ASSERT_FALSE(lines.empty()) << "a fault nobody heard of";
  bool any_diagnostic = false;
  bool in_words = false;
  for (const auto& line : lines) {
    if (!is_diagnostic(line)) continue;
    any_diagnostic = true;
    in_words = in_words ||
               (line.rfind("*ERR* IO-09 ", 0) == 0 && line.find(kind.words) != std::string::npos);
  }
  if (any_diagnostic) {
    EXPECT_TRUE(in_words) << "no IO-09 diagnostic saying \"" << kind.words
                          << "\": " << faulty.console;
  } else {
    EXPECT_EQ(call, Call::read) << "only a handled read reports without a diagnostic";
    EXPECT_NE(faulty.console.find(kReadError + "\r\n" + kDataNotFound + "\r\n"), std::string::npos)
        << faulty.console;
    EXPECT_EQ(faulty.exit_status, 1);
  }
}

// A name whose attributes cannot be had counts as absent (the interface
// gives no reason): "F05" is then not found, while the output is opened,
// and so found, all the same.
void expect_attributes_fault_sound(const Outcome& faulty, const Outcome& good) {
  if (faulty.console.empty()) {
    EXPECT_EQ(faulty.exit_status, 0);
    EXPECT_EQ(faulty.output, good.output);
    return;
  }
  std::vector<std::string> lines = console_lines(faulty.console);
  ASSERT_EQ(lines.size(), 1u) << faulty.console;
  EXPECT_EQ(lines[0].rfind("*ERR* IO-21 ", 0), 0u) << faulty.console;
}

// A new file that cannot be made beside the output: it is written in
// place instead, as well as ever.
void expect_replacement_fault_sound(const Outcome& faulty, const Outcome& good) {
  EXPECT_EQ(faulty.console, "");
  EXPECT_EQ(faulty.exit_status, 0);
  EXPECT_EQ(faulty.output, good.output);
}

// What a changed output holds comes from the good run: the harness's check
// sees only that the records are whole and well formed.
void expect_output_from_the_good_run(const Outcome& faulty, const Outcome& good,
                                     const Scenario& scenario) {
  if (!faulty.output || *faulty.output == scenario.old_output.value_or("")) return;
  EXPECT_EQ(good.output->compare(0, faulty.output->size(), *faulty.output), 0)
      << "bytes not from the good output";
}

TEST(FaultMatrix, EveryCallFailingAloneIsToldAndLosesNothing) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    f05fuzz::Scene scene = scene_of(scenario);
    const Outcome good = f05fuzz::run_scene(scene);
    ASSERT_EQ(f05fuzz::check_outcome(scene, good), "");
    ASSERT_EQ(good.exit_status, 0) << good.console;
    ASSERT_EQ(good.console, "");
    ASSERT_TRUE(good.output);
    if (scenario.expected_output) {
      EXPECT_EQ(*good.output, *scenario.expected_output);
    }
    EXPECT_EQ(good.output->substr(0, 8), scenario.count_line);
    ASSERT_EQ(good.call_kinds.size(), good.calls);
    ASSERT_LE(good.calls, 255u) << "the scene counts its fault call in one byte";

    std::uint64_t by_kind[platform::testing::kCallKinds] = {};
    std::uint64_t nth_of_kind = 0;
    for (std::uint64_t nth = 1; nth <= good.calls; ++nth) {
      const Call call = good.call_kinds[nth - 1];
      nth_of_kind = ++by_kind[static_cast<std::size_t>(call)];
      for (const FaultKind& kind : fault_kinds()) {
        if (kind.writes_only && call != Call::write) continue;
        SCOPED_TRACE(std::string(name_of(call)) + " #" + std::to_string(nth_of_kind) + " " +
                     kind.name);
        scene.fault_call = static_cast<std::uint8_t>(nth);
        scene.fault_kind = kind.kind;
        const Outcome faulty = f05fuzz::run_scene(scene);
        ASSERT_TRUE(faulty.fault_hit) << "the run did not make the same calls";
        EXPECT_EQ(f05fuzz::check_outcome(scene, faulty), "") << faulty.console;
        if (call == Call::attributes) {
          expect_attributes_fault_sound(faulty, good);
        } else if (call == Call::replace) {
          expect_replacement_fault_sound(faulty, good);
        } else {
          expect_told(faulty, kind, call);
        }
        expect_output_from_the_good_run(faulty, good, scenario);
      }
    }
    std::string counts;
    for (std::size_t k = 0; k < std::size(kCallNames); ++k) {
      counts.append(" ").append(kCallNames[k]).append(" ").append(std::to_string(by_kind[k]));
    }
    std::printf("[ matrix   ] %s: %llu calls in the good run:%s\n", scenario.name,
                static_cast<unsigned long long>(good.calls), counts.c_str());
    EXPECT_GT(by_kind[static_cast<std::size_t>(Call::write)], 0u);
    EXPECT_GT(by_kind[static_cast<std::size_t>(Call::replace)], 0u)
        << "the output is replaced whole";
  }
}

}  // namespace
