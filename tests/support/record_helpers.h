// What the record-I/O tests share: a sink that keeps the records written
// to it, and the records a connection reads to its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recordio/encode.h"
#include "recordio/records.h"

namespace f05test {

class Collect final : public recordio::RecordSink {
 public:
  bool put(std::string_view record) override {
    records.emplace_back(record);
    return true;
  }
  std::vector<std::string> records;
};

// The records read until the end of the file or a failure, as stored.
inline std::vector<std::string> read_all(recordio::RecordFiles& files,
                                         recordio::Connection& input) {
  std::vector<std::string> records;
  while (files.read_line(input, true).ok()) records.emplace_back(files.record(input).stored());
  return records;
}

}  // namespace f05test
