// Runs saved fuzz inputs (files, or every file of a directory) through the
// same check as the fuzzer, without libFuzzer: f05_fuzz_replay [-v]
// [--layout] PATH... -v shows each scene and what the run did; --layout
// replays inputs of the layout target instead. Exit status 1 when any
// input breaks a promise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "layout_run.h"

namespace {

// Replaces bytes with the whole file. False means it could not be opened, or a read failed
// partway; bytes may then hold only the part before the failure.
bool read_bytes(const std::filesystem::path& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  bytes.clear();
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // A count of 0 from fread ends the loop at the end of the file and on an error alike; only
  // ferror tells them apart, and it must be asked before fclose ends the stream.
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// The bytes of a console, its line ends shown.
void show_text(const std::string& text) {
  for (char c : text) {
    if (c == '\r')
      std::printf("\\r");
    else if (c == '\n')
      std::printf("\\n");
    else
      std::putchar(c);
  }
}

void show(const f05fuzz::Scene& scene, const f05fuzz::Outcome& outcome) {
  std::printf("  arguments:");
  // The brackets keep an empty argument, or one with spaces in it, visible.
  for (const std::string& argument : scene.arguments) std::printf(" [%s]", argument.c_str());
  std::printf("\n");
  // The strings made by std::to_string are temporaries: their c_str() pointers hold until this
  // whole printf call ends, so they must not be moved into pointers set beforehand.
  std::printf(
      "  scene: old output %s (kind %d), F05 write-only %d, via variable %d, fifo %d,\n"
      "         standard output %d, output capacity %s, fault kind %d at call %d\n",
      scene.old_output ? std::to_string(scene.old_output->size()).c_str() : "absent",
      static_cast<int>(scene.old_output_kind), scene.input_write_only,
      scene.input_through_environment, scene.input_fifo, static_cast<int>(scene.standard_output),
      scene.output_capacity_limited ? std::to_string(4 * scene.limit).c_str() : "none",
      static_cast<int>(scene.fault_kind), scene.fault_call);
  std::printf("  F05: %zu bytes; exit %d; %llu calls, fault hit %d\n  console: \"",
              scene.input.size(), outcome.exit_status,
              static_cast<unsigned long long>(outcome.calls), outcome.fault_hit);
  show_text(outcome.console);
  std::printf("\"\n  standard error: \"");
  show_text(outcome.errors);
  std::printf(
      "\"\n  output: %s\n",
      outcome.output ? (std::to_string(outcome.output->size()) + " bytes").c_str() : "absent");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  bool verbose = false;
  bool layout = false;
  // All arguments are taken in before the first replay, so an option counts for every path, even
  // one given ahead of it.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-v") {
      verbose = true;
      continue;
    }
    if (std::string(argv[i]) == "--layout") {
      layout = true;
      continue;
    }
    std::filesystem::path path(argv[i]);
    // A name that does not exist is no directory, so it joins the inputs and is reported when
    // read_bytes fails on it.
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        // Only the directory's own files are taken, without descending, and dot files are left
        // out; a dot file named on the command line itself is still replayed.
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
          inputs.push_back(entry.path());
        }
      }
    } else {
      inputs.push_back(path);
    }
  }
  // Counts unreadable inputs as well as broken promises, so a mistyped path cannot pass as
  // success.
  int broken = 0;
  for (const auto& input : inputs) {
    std::string bytes;
    if (!read_bytes(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", input.c_str());
      ++broken;
      continue;
    }
    if (layout) {
      const std::string problem = f05fuzz::check_layout_input(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (verbose)
        std::printf("%s: %s\n", input.c_str(), problem.empty() ? "held" : problem.c_str());
      // Told on standard error even without -v, so a failure shows when standard output is
      // discarded.
      if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), problem.c_str());
        ++broken;
      }
      continue;
    }
    auto scene =
        f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto outcome = f05fuzz::run_scene(scene);
    std::string problem = f05fuzz::check_outcome(scene, outcome);
    if (verbose) {
      std::printf("%s: %s\n", input.c_str(),
                  problem.empty() ? "kept every promise" : problem.c_str());
      show(scene, outcome);
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), problem.c_str());
      ++broken;
    }
  }
  // With three inputs, one unreadable and one breaking a promise, this prints 3 and 2 and the exit
  // status is 1; with no inputs it prints 0 and 0 and the status is 0.
  std::printf("%zu inputs replayed, %d broke a promise\n", inputs.size(), broken);
  return broken == 0 ? 0 : 1;
}
