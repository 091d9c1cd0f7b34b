// Runs the built converter in a temporary directory on real files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Builds F05 texts: records joined with CR LF.
class F05Builder {
 public:
  F05Builder& line(std::string text) {
    lines_.push_back(std::move(text));
    return *this;
  }
  F05Builder& headers() {
    return line(" TITLE").line(" BASIS").line(" CHARGE 0").line(" ------");
  }
  // Atomic numbers eight to a record in columns 6-8, 16-18, ...
  F05Builder& atomic_numbers(const std::vector<int>& numbers) {
    for (std::size_t first = 0; first < numbers.size() || first == 0; first += 8) {
      std::string record;
      for (std::size_t k = first; k < numbers.size() && k < first + 8; ++k) {
        std::string field = std::to_string(numbers[k]);
        record += std::string(k == first ? 5 : 7, ' ') + std::string(3 - field.size(), ' ') + field;
      }
      line(record);
      if (numbers.empty()) break;
    }
    return *this;
  }
  // A coordinate record: three texts right-justified in 20 columns, the tag in 5.
  F05Builder& atom(const std::string& x, const std::string& y, const std::string& z,
                   const std::string& tag) {
    return line(right(x, 20) + right(y, 20) + right(z, 20) + right(tag, 5));
  }
  F05Builder& atom(const std::string& x, const std::string& y, const std::string& z, int tag) {
    return atom(x, y, z, std::to_string(tag));
  }
  F05Builder& terminator() { return atom("0.0000000000D+00", "0.0000000000D+00", "0.0000000000D+00", 0); }
  std::string str() const {
    std::string text;
    for (const std::string& l : lines_) text += l + "\r\n";
    return text;
  }

 private:
  static std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
  }
  std::vector<std::string> lines_;
};

inline std::string count_line(int count) {
  std::string digits = std::to_string(count);
  return "  " + std::string(4 - digits.size(), ' ') + digits + "\r\n";
}

}  // namespace f05test
