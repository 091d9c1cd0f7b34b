// libFuzzer target: one whole conversion in memory per input, its promises
// checked afterwards. See fuzz_run.h for how an input is framed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const f05fuzz::Scene scene = f05fuzz::parse_scene(data, size);
  const f05fuzz::Outcome outcome = f05fuzz::run_scene(scene);
  const std::string problem = f05fuzz::check_outcome(scene, outcome);
  if (!problem.empty()) {
    std::fprintf(stderr, "f05 fuzz: a promise broke: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
