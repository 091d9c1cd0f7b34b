// xz through liblzma: streams one after another (and the padding between
// them), as xz writes them when files are joined.
#include <lzma.h>

#include <new>

#include "decoder.h"

namespace recordio::decoding {
namespace {

// Drives a single lzma_stream over the whole input and turns each result of lzma_code into a Step,
// with failure_of wording the errors. The class keeps no flag for stream boundaries, as the
// library itself crosses them. decode needs a successful start first, which make_xz_decoder sees
// to.
std::string_view failure_of(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "more memory needed than allowed";
    case LZMA_FORMAT_ERROR: return "not in the xz format";
    case LZMA_OPTIONS_ERROR: return "xz options not supported";
    case LZMA_DATA_ERROR: return "the xz data is corrupt";
    case LZMA_BUF_ERROR: return "the xz data ends early";
    default: return "invalid xz data";
  }
}

class XzDecoder final : public Decoder {
 public:
  XzDecoder() = default;
  // lzma_end accepts a stream still at LZMA_STREAM_INIT, so a failed start needs no flag here.
  ~XzDecoder() override { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  // UINT64_MAX sets no practical memory limit; LZMA_CONCATENATED makes decoding go on past the end
  // of a stream.
  bool start() { return lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }

  Step decode(const unsigned char* input, std::size_t input_size, char* output,
              std::size_t output_size, bool input_ended) override {
    Step step;
    stream_.next_in = input;
    stream_.avail_in = input_size;
    stream_.next_out = reinterpret_cast<unsigned char*>(output);
    stream_.avail_out = output_size;
    // In concatenated mode LZMA_STREAM_END comes only after LZMA_FINISH, so ended below needs no
    // test of input_ended.
    const lzma_ret result = lzma_code(&stream_, input_ended ? LZMA_FINISH : LZMA_RUN);
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    if (result == LZMA_STREAM_END) {
      step.ended = true;
    } else if (result != LZMA_OK) {
      step.failure = failure_of(result);
    }
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

Decoder* make_xz_decoder() {
  auto* decoder = new (std::nothrow) XzDecoder;
  if (decoder != nullptr && !decoder->start()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace recordio::decoding
