// Field decoding and encoding. A D20.10 coordinate field decoded from its
// 20 columns beside strtod on the same text (the exponent letter E for
// strtod, which does not know D); a whole coordinate block read with
// (3D20.10,I5) from a real file; an atom line encoded. The block and the
// line each through the layout's field plan and through the general walk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "walk_choice.h"
#include "platform/system_platform.h"
#include "recordio/decode.h"
#include "recordio/encode.h"
#include "recordio/records.h"

namespace {

constexpr recordio::FieldLayout kCoordinateRecord = recordio::parse_layout("(3D20.10,I5)");
constexpr recordio::FieldLayout kAtomLine = recordio::parse_layout("(2X,I4,1X,A2,2X,3(2X,F10.6))");

constexpr std::size_t kFieldCount = 1024;

// Coordinate fields as the structure file writes them, "-0.2626719313D+01"
// right-justified in 20 columns; fixed seed.
std::vector<std::string> coordinate_fields(char exponent_letter) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<std::uint64_t> mantissa(1000000000, 9999999999);
  std::uniform_int_distribution<int> exponent(-2, 2);
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%20s", "");
    const int e = exponent(random);
    char body[24];
    std::snprintf(body, sizeof body, "%s0.%010llu%c%c%02d", (i % 2) != 0 ? "-" : "",
                  static_cast<unsigned long long>(mantissa(random)), exponent_letter,
                  e < 0 ? '-' : '+', e < 0 ? -e : e);
    std::string field(text, 20);
    const std::string b(body);
    field.replace(20 - b.size(), b.size(), b);
    fields.push_back(field);
  }
  return fields;
}

void BM_DecodeD20_10(benchmark::State& state) {
  const std::vector<std::string> fields = coordinate_fields('D');
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& f = fields[i++ % kFieldCount];
    const auto decoded = recordio::decode_real_field(recordio::RecordView(f.data(), 20), 1, 20, 10);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeD20_10);

void BM_StrtodSameText(benchmark::State& state) {
  const std::vector<std::string> fields = coordinate_fields('E');
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& f = fields[i++ % kFieldCount];
    const double value = std::strtod(f.c_str(), nullptr);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrtodSameText);

// The first step alone: cutting the field into its decimal form.
void BM_NormalizeD20_10(benchmark::State& state) {
  const std::vector<std::string> fields = coordinate_fields('D');
  std::size_t i = 0;
  for (auto _ : state) {
    const auto form = recordio::normalize_real_field(fields[i++ % kFieldCount], 10);
    benchmark::DoNotOptimize(form);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeD20_10);

// A file of 999 coordinate records and the terminator, read with
// read_with_layout after a rewind: one iteration is one block.
class CoordinateBlock {
 public:
  CoordinateBlock() {
    char pattern[] = "/tmp/f05_fields_bench_XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/F05";
    const std::vector<std::string> fields = coordinate_fields('D');
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    for (int atom = 1; atom <= 1000; ++atom) {
      const int tag = atom == 1000 ? 0 : atom;
      std::fprintf(file, "%s%s%s%5d\r\n",
                   fields[static_cast<std::size_t>(atom * 3) % kFieldCount].c_str(),
                   fields[static_cast<std::size_t>(atom * 3 + 1) % kFieldCount].c_str(),
                   fields[static_cast<std::size_t>(atom * 3 + 2) % kFieldCount].c_str(), tag);
    }
    std::fclose(file);
  }
  ~CoordinateBlock() {
    std::remove(path_.c_str());
    rmdir(directory_.c_str());
  }
  CoordinateBlock(const CoordinateBlock&) = delete;
  CoordinateBlock& operator=(const CoordinateBlock&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// state.range(0): 1 through the field plan (what READ does), 0 the
// general walk of the layout.
void BM_ReadCoordinateBlock(benchmark::State& state) {
  const auto walk = state.range(0) != 0 ? recordio::detail::Walk::plan_when_possible
                                        : recordio::detail::Walk::general;
  const CoordinateBlock block;
  platform::SystemPlatform real;
  recordio::RecordFiles files(real);
  if (!files.open_unit(5, block.path(), recordio::OpenStatus::old).ok()) {
    state.SkipWithError("cannot open the coordinate file");
    return;
  }
  recordio::Connection& input = *files.unit_connection(5);
  double x = 0, y = 0, z = 0;
  std::int32_t tag = 0;
  const recordio::ItemRef items[] = {recordio::ItemRef::real(x), recordio::ItemRef::real(y),
                                     recordio::ItemRef::real(z), recordio::ItemRef::integer(tag)};
  for (auto _ : state) {
    if (!files.rewind_unit(5).ok()) break;
    int records = 0;
    do {
      if (!recordio::detail::read_with_layout(files, input, kCoordinateRecord, items, true, walk)
               .ok()) {
        state.SkipWithError("read failed");
        return;
      }
      ++records;
    } while (tag != 0);
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * 1000);  // records
  (void)files.end_run();
}
BENCHMARK(BM_ReadCoordinateBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

class Discard final : public recordio::RecordSink {
 public:
  bool put(std::string_view record) override {
    benchmark::DoNotOptimize(record.data());
    benchmark::DoNotOptimize(record.size());
    return true;
  }
};

// state.range(0): 1 through the field plan (what WRITE does), 0 the
// general walk of the layout.
void BM_EncodeAtomLine(benchmark::State& state) {
  const auto walk = state.range(0) != 0 ? recordio::detail::Walk::plan_when_possible
                                        : recordio::detail::Walk::general;
  Discard sink;
  std::int32_t number = 1;
  for (auto _ : state) {
    const recordio::ItemValue values[] = {
        recordio::ItemValue::integer(number), recordio::ItemValue::character("Cl"),
        recordio::ItemValue::real(1.3897993475), recordio::ItemValue::real(-0.6950001127),
        recordio::ItemValue::real(0.0171254321)};
    const auto result = recordio::detail::encode_record(kAtomLine, values, sink, walk);
    benchmark::DoNotOptimize(result);
    number = number % 999 + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeAtomLine)->Arg(1)->Arg(0);

}  // namespace
