// libFuzzer target of the record library's layouts and fields: see
// layout_run.h for how an input is framed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "layout_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = f05fuzz::check_layout_input(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "f05 layout fuzz: a promise broke: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
