// Runs saved fuzz inputs (files, or every file of a directory) through the
// same check as the fuzzer, without libFuzzer: f05_fuzz_replay PATH...
// Exit status 1 when any input breaks a promise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_run.h"

namespace {

bool read_bytes(const std::filesystem::path& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  bytes.clear();
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
          inputs.push_back(entry.path());
        }
      }
    } else {
      inputs.push_back(path);
    }
  }
  int broken = 0;
  for (const auto& input : inputs) {
    std::string bytes;
    if (!read_bytes(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", input.c_str());
      ++broken;
      continue;
    }
    auto scene = f05fuzz::parse_scene(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto outcome = f05fuzz::run_scene(scene);
    std::string problem = f05fuzz::check_outcome(scene, outcome);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", input.c_str(), problem.c_str());
      ++broken;
    }
  }
  std::printf("%zu inputs replayed, %d broke a promise\n", inputs.size(), broken);
  return broken == 0 ? 0 : 1;
}
