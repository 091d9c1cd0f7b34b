// Runs the built converter in a temporary directory on real files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "f05_builder.h"
#include "test_support.h"

namespace f05test {

struct RunResult {
  int exit_status = -1;
  std::string console;  // standard output, bytes as written
};

// A fresh directory per test, removed afterwards.
class ConverterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  void put(const std::string& name, std::string_view bytes) const { write_file(path(name), bytes); }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const { return f05test::exists(path(name)); }

  // Runs f05toxyz in the directory with the given extra environment.
  RunResult run(const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
    ChildOptions options;
    options.directory = dir_.path();
    options.environment = environment;
    ChildResult child = run_command({F05TOXYZ_BINARY}, options);
    EXPECT_TRUE(child.exited());
    return {child.exit_status, child.output};
  }

 private:
  TempDir dir_;
};

inline std::string count_line(int count) {
  std::string digits = std::to_string(count);
  return "  " + std::string(4 - digits.size(), ' ') + digits + "\r\n";
}

}  // namespace f05test
