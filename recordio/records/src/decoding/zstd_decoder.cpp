// zstd through libzstd: frames one after another, as zstd writes them
// when files are joined.
#include <zstd.h>

#include <new>

#include "decoder.h"

namespace recordio::decoding {
namespace {

class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() = default;
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool start() {
    stream_ = ZSTD_createDStream();
    return stream_ != nullptr && !ZSTD_isError(ZSTD_initDStream(stream_));
  }

  Step decode(const unsigned char* input, std::size_t input_size, char* output,
              std::size_t output_size, bool input_ended) override {
    Step step;
    ZSTD_inBuffer in{input, input_size, 0};
    ZSTD_outBuffer out{output, output_size, 0};
    // Without input it may still give what it holds decoded.
    if (output_size > 0) {
      const std::size_t result = ZSTD_decompressStream(stream_, &out, &in);
      if (ZSTD_isError(result)) {
        step.failure = ZSTD_getErrorName(result);
        return step;
      }
      // 0: a frame is decoded and given out whole; the next starts afresh.
      // A call that moved nothing says nothing new.
      if (in.pos > 0 || out.pos > 0) frame_done_ = result == 0;
    }
    step.consumed = in.pos;
    step.produced = out.pos;
    step.ended = input_ended && frame_done_ && in.pos == input_size;
    return step;
  }

 private:
  ZSTD_DStream* stream_ = nullptr;
  bool frame_done_ = false;
};

}  // namespace

Decoder* make_zstd_decoder() {
  auto* decoder = new (std::nothrow) ZstdDecoder;
  if (decoder != nullptr && !decoder->start()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace recordio::decoding
