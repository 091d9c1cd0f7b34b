// zstd through libzstd: frames one after another, as zstd writes them
// when files are joined, and the skippable frames between them passed
// over. The blocks are decoded into a ring of the frame's window that this
// decoder holds, and copied from there into the reader's buffer, SUB
// looked for on the way: the library's streaming calls decode into a
// buffer of their own and copy from it too, so the one copy and the
// reader's own search of each block become one pass.
#define ZSTD_STATIC_LINKING_ONLY  // the calls that decode block by block
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder.h"
#include "line_scan.h"

namespace recordio::decoding {
namespace {

// The largest window decoded, the library's own default limit: a frame
// that needs more is refused, as its command-line tool refuses it.
constexpr unsigned long long kMostWindow = (1ull << ZSTD_WINDOWLOG_LIMIT_DEFAULT) + 1;
// The most bytes the library asks for at once: a block's content (a
// block's header, a frame's and the checksum are shorter).
constexpr std::size_t kMostPiece = ZSTD_BLOCKSIZE_MAX;

std::string_view failure_of(ZSTD_ErrorCode code) { return ZSTD_getErrorString(code); }

class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() = default;
  ~ZstdDecoder() override {
    ZSTD_freeDCtx(context_);
    delete[] ring_;
    delete[] staged_;
  }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool start() {
    context_ = ZSTD_createDCtx();
    return context_ != nullptr && !ZSTD_isError(ZSTD_decompressBegin(context_));
  }

  Step decode(const unsigned char* input, std::size_t input_size, char* output,
              std::size_t output_size, bool input_ended) override {
    Step step;
    while (output_size > 0) {
      if (decoded_ > given_) {
        give(output, output_size, step);
        break;
      }
      if (!next_piece(input, input_size, step)) break;
    }
    step.ended =
        input_ended && between_frames_ && decoded_ == given_ && step.consumed == input_size;
    return step;
  }

 private:
  // Copies out what is decoded and not given yet.
  void give(char* output, std::size_t output_size, Step& step) {
    const std::size_t count = std::min(output_size, decoded_ - given_);
    step.without_substitute =
        !line_scan::copy_seeing_byte(output, ring_ + given_, count, line_scan::kSubstitute);
    given_ += count;
    step.produced = count;
  }

  // Takes the next piece the library asks for and decodes it. false: no
  // more can be done with this input (a piece incomplete, the input used,
  // or a failure, in step).
  bool next_piece(const unsigned char* input, std::size_t input_size, Step& step) {
    if (skip_left_ > 0) {
      const std::size_t count = static_cast<std::size_t>(
          std::min<unsigned long long>(skip_left_, input_size - step.consumed));
      step.consumed += count;
      skip_left_ -= count;
      if (skip_left_ > 0) return false;
      between_frames_ = true;
      return true;
    }
    if (step.consumed == input_size && staged_size_ == 0) return false;
    if (ZSTD_nextInputType(context_) == ZSTDnit_frameHeader) {
      return frame_header(input, input_size, step);
    }
    const std::size_t wanted = ZSTD_nextSrcSizeToDecompress(context_);
    const unsigned char* piece = gather(input, input_size, wanted, step);
    if (piece == nullptr) return false;
    // Round the ring when a block may not fit before its end; a ring that
    // holds the whole frame never rounds.
    if (ring_size_ < content_size_ && ring_size_ - decoded_ < block_most_) decoded_ = given_ = 0;
    const std::size_t made =
        ZSTD_decompressContinue(context_, ring_ + decoded_, ring_size_ - decoded_, piece, wanted);
    staged_size_ = 0;
    if (ZSTD_isError(made)) return fail(step, ZSTD_getErrorName(made));
    decoded_ += made;
    if (ZSTD_nextSrcSizeToDecompress(context_) == 0) {
      between_frames_ = true;
      const std::size_t begun = ZSTD_decompressBegin(context_);
      if (ZSTD_isError(begun)) return fail(step, ZSTD_getErrorName(begun));
    }
    return true;
  }

  // The next frame's header, gathered whole: its window sizes the ring
  // before a block is decoded; a skippable frame is passed over here.
  bool frame_header(const unsigned char* input, std::size_t input_size, Step& step) {
    between_frames_ = false;
    ZSTD_frameHeader header;
    std::size_t wanted = ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1);
    // The library names the size of the header from its first bytes, and
    // refuses bytes that begin no frame as soon as it sees them.
    for (;;) {
      const bool whole = gather(input, input_size, wanted, step, true) != nullptr;
      if (!step.failure.empty()) return false;
      const std::size_t result = ZSTD_getFrameHeader(&header, staged_, staged_size_);
      if (ZSTD_isError(result)) return fail(step, ZSTD_getErrorName(result));
      if (!whole) return false;
      if (result == 0) break;
      wanted = result;
    }
    if (header.frameType == ZSTD_skippableFrame) {
      skip_left_ = header.frameContentSize;
      staged_size_ = 0;
      if (skip_left_ == 0) between_frames_ = true;
      return true;
    }
    if (header.windowSize > kMostWindow) {
      return fail(step, failure_of(ZSTD_error_frameParameter_windowTooLarge));
    }
    const std::size_t needed =
        ZSTD_decodingBufferSize_min(header.windowSize, header.frameContentSize);
    if (ZSTD_isError(needed)) return fail(step, ZSTD_getErrorName(needed));
    if (needed > ring_size_) {
      delete[] ring_;
      ring_ = new (std::nothrow) char[needed];
      ring_size_ = ring_ != nullptr ? needed : 0;
      if (ring_ == nullptr) return fail(step, failure_of(ZSTD_error_memory_allocation));
    }
    block_most_ = header.blockSizeMax;
    content_size_ = header.frameContentSize;  // ZSTD_CONTENTSIZE_UNKNOWN: the most there is
    decoded_ = given_ = 0;
    // The library reads the header in the pieces it asks for.
    std::size_t fed = 0;
    while (fed < staged_size_) {
      const std::size_t piece = ZSTD_nextSrcSizeToDecompress(context_);
      if (piece == 0 || piece > staged_size_ - fed) {
        return fail(step, failure_of(ZSTD_error_corruption_detected));
      }
      const std::size_t made =
          ZSTD_decompressContinue(context_, ring_, ring_size_, staged_ + fed, piece);
      if (ZSTD_isError(made)) return fail(step, ZSTD_getErrorName(made));
      fed += piece;
    }
    staged_size_ = 0;
    return true;
  }

  // wanted bytes in one place: straight from the input when they lie
  // there whole (and always_stage is not asked), else gathered into the
  // staging buffer across calls. nullptr: not all there yet (what there
  // was is taken), or a failure.
  const unsigned char* gather(const unsigned char* input, std::size_t input_size,
                              std::size_t wanted, Step& step, bool always_stage = false) {
    const std::size_t left = input_size - step.consumed;
    if (staged_size_ == 0 && left >= wanted && !always_stage) {
      const unsigned char* piece = input + step.consumed;
      step.consumed += wanted;
      return piece;
    }
    if (wanted > kMostPiece) {
      fail(step, failure_of(ZSTD_error_corruption_detected));
      return nullptr;
    }
    if (staged_ == nullptr) {
      staged_ = new (std::nothrow) unsigned char[kMostPiece];
      if (staged_ == nullptr) {
        fail(step, failure_of(ZSTD_error_memory_allocation));
        return nullptr;
      }
    }
    if (staged_size_ < wanted) {
      const std::size_t count = std::min(wanted - staged_size_, left);
      if (count > 0) std::memcpy(staged_ + staged_size_, input + step.consumed, count);
      staged_size_ += count;
      step.consumed += count;
    }
    return staged_size_ >= wanted ? staged_ : nullptr;
  }

  static bool fail(Step& step, std::string_view reason) {
    step.failure = reason;
    return false;
  }

  ZSTD_DCtx* context_ = nullptr;
  // The ring: the frame's window and a block beyond it; [given_, decoded_)
  // decoded and not yet given out.
  char* ring_ = nullptr;
  std::size_t ring_size_ = 0;
  std::size_t decoded_ = 0;
  std::size_t given_ = 0;
  std::size_t block_most_ = ZSTD_BLOCKSIZE_MAX;
  unsigned long long content_size_ = 0;  // of the frame, as its header gives it
  // A piece of input begun in one call and ended in a later one.
  unsigned char* staged_ = nullptr;
  std::size_t staged_size_ = 0;
  unsigned long long skip_left_ = 0;  // of a skippable frame
  bool between_frames_ = true;        // no frame begun and left unfinished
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
