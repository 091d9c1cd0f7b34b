// Locate + rewind + skip over a large file of 80-byte records whose
// signature record is the last one: the worst case of the locator, which
// reads the whole file; the skip goes straight back to that record when
// the file has not changed. Reports file bytes over the time of it all
// (GB/s).
//
// The file (256 MiB) is made in a temporary directory and removed at the
// end; with F05_BENCH_FILE set it is made there (if absent) and kept, so
// other tools can be timed on the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "f05_builder.h"
#include "stages.h"
#include "platform/system_platform.h"
#include "recordio/records.h"

namespace {

constexpr std::uint64_t kFileBytes = 256u << 20;
constexpr std::size_t kLineBytes = 80;  // 78 bytes and CR LF

// The signature record (D in columns 17, 37, 57 and 1 in column 65) as
// long as the others.
std::string signature_record() {
  return f05test::F05Builder()
      .atom("0.1234567890D+01", "-0.2345678901D+01", "0.3456789012D-01", 1)
      .padded_to(kLineBytes - 2)
      .str();
}

class BenchFile {
 public:
  BenchFile() {
    const char* kept = ::getenv("F05_BENCH_FILE");
    if (kept != nullptr) {
      path_ = kept;
      keep_ = true;
    } else {
      char pattern[] = "/tmp/f05bench.XXXXXX";
      if (::mkdtemp(pattern) == nullptr) std::abort();
      directory_ = pattern;
      path_ = directory_ + "/F05";
    }
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != bytes()) {
      make();
    }
  }
  ~BenchFile() {
    if (keep_) return;
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;

  const std::string& path() const { return path_; }
  std::int32_t records() const { return static_cast<std::int32_t>(kFileBytes / kLineBytes); }
  std::uint64_t bytes() const { return static_cast<std::uint64_t>(records()) * kLineBytes; }

 private:
  void make() {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    const std::string chunk = f05test::F05Builder().others(8192).str();  // 640 KiB at a time
    std::int32_t left = records() - 1;
    while (left > 0) {
      std::int32_t lines = left < 8192 ? left : 8192;
      std::size_t size = static_cast<std::size_t>(lines) * kLineBytes;
      if (::write(fd, chunk.data(), size) != static_cast<ssize_t>(size)) std::abort();
      left -= lines;
    }
    const std::string last = signature_record();
    if (::write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size())) std::abort();
    ::close(fd);
  }

  std::string directory_;
  std::string path_;
  bool keep_ = false;
};

const BenchFile& bench_file() {
  static BenchFile file;
  return file;
}

void LocateRewindSkip(benchmark::State& state) {
  const BenchFile& file = bench_file();
  for (auto _ : state) {
    platform::SystemPlatform system;
    recordio::RecordFiles files(system);
    if (!files.open_unit(5, file.path(), recordio::OpenStatus::old).ok()) {
      state.SkipWithError("cannot open the file");
      break;
    }
    recordio::Connection& input = *files.unit_connection(5);
    std::int32_t before = 0;
    if (!conversion::locate_coordinate_block(files, {'D', 'D', 'D', '1'}, before)) {
      state.SkipWithError("the search ended the run");
    }
    if (!files.rewind_unit(5).ok()) state.SkipWithError("rewind failed");
    if (!files.skip_records(input, before).ok()) state.SkipWithError("skip failed");
    benchmark::DoNotOptimize(before);
    if (before != file.records() - 1) state.SkipWithError("signature record not found at the end");
    files.end_run();
  }
  const double bytes = static_cast<double>(file.bytes()) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(LocateRewindSkip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// One run alone (--benchmark_filter=Once), for timing the whole process
// and its peak memory from outside, beside another tool on the same file.
BENCHMARK(LocateRewindSkip)
    ->Name("LocateRewindSkipOnce")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
