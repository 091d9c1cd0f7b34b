// bzip2 through libbz2: streams one after another, as bzip2 writes them
// when files are joined.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "decoder.h"

namespace recordio::decoding {
namespace {

// Runs libbz2 on the caller's own buffers and reports in Step how far each side got. A finished
// stream sets between_streams_; the next call with input then tears down the library's state and
// starts a new one, so joined streams come out as one run of output. The limit is there because
// libbz2 counts buffers in unsigned int.
constexpr std::size_t kMostAtOnce = UINT_MAX;

std::string_view failure_of(int result) {
  switch (result) {
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_DATA_ERROR: return "the bzip2 data is corrupt";
    case BZ_DATA_ERROR_MAGIC: return "not in the bzip2 format";
    default: return "invalid bzip2 data";
  }
}

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() = default;
  ~Bzip2Decoder() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  bool start() {
    started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return started_;
  }

  Step decode(const unsigned char* input, std::size_t input_size, char* output,
              std::size_t output_size, bool input_ended) override {
    Step step;
    if (between_streams_) {
      if (input_size == 0) {
        // No byte is left to tell whether another stream follows, so only input_ended decides.
        step.ended = input_ended;
        return step;
      }
      // start sets started_ again, so if it fails the destructor does not end this stream twice.
      BZ2_bzDecompressEnd(&stream_);
      stream_ = bz_stream{};
      if (!start()) {
        step.failure = "out of memory";
        return step;
      }
      between_streams_ = false;
    }
    // libbz2 does not write through next_in.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));  // NOLINT
    stream_.avail_in = static_cast<unsigned>(std::min(input_size, kMostAtOnce));
    stream_.next_out = output;
    stream_.avail_out = static_cast<unsigned>(std::min(output_size, kMostAtOnce));
    const int result = BZ2_bzDecompress(&stream_);
    step.consumed = input_size - stream_.avail_in;
    // Counted from the capped size given to avail_out: room for 4096 with 1000 left is 3096
    // produced.
    step.produced = std::min(output_size, kMostAtOnce) - stream_.avail_out;
    if (result == BZ_STREAM_END) {
      between_streams_ = true;
      // Bytes left over belong to a next stream, which the next call starts.
      step.ended = input_ended && step.consumed == input_size;
    } else if (result != BZ_OK) {
      step.failure = failure_of(result);
    }
    return step;
  }

 private:
  bz_stream stream_{};
  bool started_ = false;
  bool between_streams_ = false;
};

}  // namespace

Decoder* make_bzip2_decoder() {
  auto* decoder = new (std::nothrow) Bzip2Decoder;
  if (decoder != nullptr && !decoder->start()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace recordio::decoding
