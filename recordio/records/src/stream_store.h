// A stream read once: standard input, a pipe, a FIFO, or a compressed
// file, none of which the system can give again. The bytes come from the
// source (decoded when it is compressed) at the frontier, once; what a
// later pass reads again is kept as it goes by: the first records (a
// head), and the ranges the line reader hands over. Kept bytes lie in
// memory up to kMemoryBytes and in a temporary file without a name beyond
// them, so memory stays bounded whatever the stream's size. Offsets are
// those of the (decoded) bytes from the stream's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoding/decoder.h"
#include "platform/platform.h"
#include "recordio/rereading.h"

namespace recordio {

// Why the stream failed.
struct StreamFault {
  enum class Kind : std::uint8_t { none, reading, decoding, copying };
  Kind kind = Kind::none;
  platform::SystemError error = 0;  // reading, copying: the system's reason, if it gave one
  std::string_view reason;          // decoding: the library's words; copying without error: ""
};

class StreamStore {
 public:
  static constexpr std::size_t kMemoryBytes = std::size_t{512} * 1024;

  // source: read from its current position on; not closed here.
  StreamStore(platform::Platform& system, platform::Handle source, Rereading rereading);
  ~StreamStore();
  StreamStore(const StreamStore&) = delete;
  StreamStore& operator=(const StreamStore&) = delete;

  // A file whose first bytes, already read from the source, show a
  // compressed format: they are its first input. false: fault set (the
  // format not built in, no memory for the decoder).
  bool start_compressed(decoding::Format format, const char* first, std::size_t size);

  struct Got {
    std::size_t count = 0;            // 0: the end of the stream (or a fault)
    std::uint64_t offset = 0;         // where the bytes given lie
    bool frontier = false;            // read from the source just now, not from what was kept
    bool without_substitute = false;  // the bytes hold no SUB, seen by the decoder
  };
  // Bytes from offset on: kept ones where offset lies in a kept range,
  // else the first kept range after it or the frontier, whichever comes
  // first (a range passed over and not kept is gone). count 0 and fault()
  // set: a failure.
  Got read(std::uint64_t offset, char* buffer, std::size_t size);

  // Keeps bytes read at the frontier that lie at offset (what lies before
  // the end of what is kept already is not kept twice). false: fault set.
  bool keep(std::uint64_t offset, const char* bytes, std::size_t size);
  // Drops what is kept in [from, to), never the head.
  void drop_between(std::uint64_t from, std::uint64_t to);
  // Once its range table is full a store keeps everything from there on
  // (the reader hands over every byte, and drop_from does nothing).
  bool keeps_all() const { return keeps_all_; }
  // The offset after the head, once known.
  std::uint64_t head_end() const { return head_end_; }

  // Reads the rest of the source and throws it away, buffer as scratch:
  // the damage of a compressed stream may lie at its end. false: fault.
  bool drain(char* buffer, std::size_t size);

  const StreamFault& fault() const { return fault_; }

 private:
  struct Range {
    std::uint64_t offset = 0;  // in the stream
    std::uint64_t length = 0;
    std::uint64_t at = 0;  // in the store: memory below kMemoryBytes, the file above
  };

  std::size_t read_source(char* buffer, std::size_t size);
  std::size_t read_plain(char* buffer, std::size_t size);
  std::size_t read_decoded(char* buffer, std::size_t size);
  bool detect(char* buffer, std::size_t& count, std::size_t size);
  void keep_head(std::uint64_t offset, const char* bytes, std::size_t size);
  bool store_bytes(std::uint64_t at, const char* bytes, std::size_t size);
  bool load_bytes(std::uint64_t at, char* buffer, std::size_t size);
  bool move_bytes(std::uint64_t from, std::uint64_t to, std::uint64_t length);
  bool add_range(std::uint64_t offset, std::uint64_t length);
  bool fail(StreamFault::Kind kind, platform::SystemError error, std::string_view reason = {});

  platform::Platform& system_;
  platform::Handle source_;
  Rereading rereading_;
  StreamFault fault_;

  std::uint64_t frontier_ = 0;  // the offset of the next byte from the source
  bool detected_ = false;       // the first bytes have been looked at
  bool source_ended_ = false;   // the source gave its last byte
  bool stream_ended_ = false;   // and, compressed, its decoder the last decoded one

  // A compressed source: its bytes read ahead of the decoder.
  decoding::Decoder* decoder_ = nullptr;
  unsigned char* input_ = nullptr;
  std::size_t input_size_ = 0;
  std::size_t input_used_ = 0;
  bool without_substitute_ = false;  // of the bytes the decoder gave last

  // The head: records left to keep from the frontier.
  std::uint64_t head_left_ = 0;
  std::uint64_t head_end_ = 0;

  // What is kept: ranges in stream order, stored one after another.
  Range* ranges_ = nullptr;
  std::size_t range_count_ = 0;
  std::size_t range_capacity_ = 0;
  bool keeps_all_ = false;
  std::uint64_t stored_ = 0;  // the end of what is stored
  char* memory_ = nullptr;    // kMemoryBytes, made at the first byte kept
  platform::Handle spill_ = platform::kNoHandle;
  std::uint64_t spill_position_ = 0;  // the temporary file's position
};

}  // namespace recordio
