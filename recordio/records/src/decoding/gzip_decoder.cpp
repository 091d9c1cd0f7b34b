// gzip through zlib: members one after another, as gzip writes them when
// files are joined (pigz and gzip alike).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "decoder.h"

namespace recordio::decoding {
namespace {

// zlib takes its sizes as unsigned int.
constexpr std::size_t kMostAtOnce = UINT_MAX;

class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() = default;
  ~GzipDecoder() override {
    if (started_) inflateEnd(&stream_);
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // 16 + the largest window: gzip's wrapper, any window.
  bool start() {
    started_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    return started_;
  }

  Step decode(const unsigned char* input, std::size_t input_size, char* output,
              std::size_t output_size, bool input_ended) override {
    Step step;
    if (between_members_) {
      if (input_size == 0) {
        step.ended = input_ended;
        return step;
      }
      if (inflateReset(&stream_) != Z_OK) {
        step.failure = "the gzip decoder could not start its next member";
        return step;
      }
      between_members_ = false;
    }
    // zlib does not write through next_in.
    stream_.next_in =
        const_cast<unsigned char*>(input);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    stream_.avail_in = static_cast<unsigned>(std::min(input_size, kMostAtOnce));
    stream_.next_out = reinterpret_cast<unsigned char*>(output);
    stream_.avail_out = static_cast<unsigned>(std::min(output_size, kMostAtOnce));
    const int result = inflate(&stream_, Z_NO_FLUSH);
    step.consumed = input_size - stream_.avail_in;
    step.produced = std::min(output_size, kMostAtOnce) - stream_.avail_out;
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible with what was given: not an error yet
        break;
      case Z_STREAM_END:
        between_members_ = true;
        step.ended = input_ended && step.consumed == input_size;
        break;
      case Z_MEM_ERROR: step.failure = "out of memory"; break;
      default: step.failure = stream_.msg != nullptr ? stream_.msg : "invalid gzip data"; break;
    }
    return step;
  }

 private:
  z_stream stream_{};
  bool started_ = false;
  bool between_members_ = false;
};

}  // namespace

Decoder* make_gzip_decoder() {
  auto* decoder = new (std::nothrow) GzipDecoder;
  if (decoder != nullptr && !decoder->start()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace recordio::decoding
