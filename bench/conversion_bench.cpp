// The conversion's stages on real files: the whole run, and the coordinate
// block of a 999-atom file read on its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "f05_builder.h"
#include "stages.h"
#include "platform/system_platform.h"

namespace {

// A temporary directory holding F05, made the current directory.
class Workspace {
 public:
  explicit Workspace(int atoms) {
    std::string pattern = (std::filesystem::temp_directory_path() / "f05-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards it
    // holds the directory's real name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::FILE* f = std::fopen((dir_ / "F05").c_str(), "wb");
    if (f == nullptr) std::abort();
    const std::string text = f05test::carbon_input(atoms);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // Saved before the switch, so that the destructor can go back.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~Workspace() {
    // Leave the directory before deleting it, or the process would be left with a current
    // directory that no longer exists.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_, previous_;
};

void BM_WholeRun(benchmark::State& state) {
  Workspace workspace(static_cast<int>(state.range(0)));
  platform::SystemPlatform system;
  for (auto _ : state) {
    // With default options the run looks for F05 by its bare name, which is why the workspace has
    // to be the current directory.
    if (conversion::run_conversion(system) != 0) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_WholeRun)->Arg(3)->Arg(999)->Unit(benchmark::kMicrosecond);

void BM_ReadCoordinateBlock(benchmark::State& state) {
  Workspace workspace(999);
  platform::SystemPlatform system;
  static conversion::RunState run;
  for (auto _ : state) {
    // Opening, locating and skipping stay off the clock; only read_coordinates is timed.
    state.PauseTiming();
    recordio::RecordFiles files(system);
    if (!files.open_unit(5, "F05", recordio::OpenStatus::old).ok() ||
        !files.open_unit(7, "/dev/null", recordio::OpenStatus::unknown).ok()) {
      state.SkipWithError("open failed");
      break;
    }
    // The state is static and outlives an iteration; without this reset, an atom count left from
    // the last pass could satisfy the check below.
    run = conversion::RunState{};
    if (!conversion::locate_coordinate_block(files, {'D', 'D', 'D', '1'}, run.records_before))
      break;
    // The search has read past the block's start, so go back and pass over the records before it:
    // with records_before = n, the next read gets record n + 1.
    if (!files.rewind_unit(5).ok()) break;
    recordio::Connection& input = *files.unit_connection(5);
    for (std::int32_t i = 0; i < run.records_before; ++i) {
      if (!files.read_line(input, false).ok()) break;
    }
    state.ResumeTiming();
    if (!conversion::read_coordinates(files, run) || run.atom_count != 999) {
      state.SkipWithError("block not read");
    }
    state.PauseTiming();
    static_cast<void>(files.end_run());
    // The next iteration starts with PauseTiming, which needs a running timer.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadCoordinateBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
