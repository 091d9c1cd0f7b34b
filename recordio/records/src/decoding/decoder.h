// Compressed input: its format told by the first bytes, whatever the
// file's name, and a decoder per format behind one small interface, each
// library in a file of its own. A format whose library was missing where
// the program was built is still recognised, and named when met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio::decoding {

enum class Format : std::uint8_t { plain, gzip, xz, bzip2, zstd };

// The most first bytes format_of looks at: fewer only at the end of the
// file.
inline constexpr std::size_t kSignatureBytes = 10;

// The format whose signature the first bytes show; plain when none does.
// Each signature holds bytes no text record begins with (a control byte,
// or bzip2's "BZh" and level followed by its block mark).
Format format_of(std::string_view first_bytes);

// "gzip", "xz", "bzip2", "zstd"; "" for plain.
std::string_view format_name(Format format);

// Whether this build decodes the format (plain always).
bool built_in(Format format);

// Why a compressed format cannot be read here: the library the build
// lacked.
std::string_view not_built_in(Format format);

// What one call of decode did.
struct Step {
  std::size_t consumed = 0;  // input bytes taken
  std::size_t produced = 0;  // output bytes given
  bool ended = false;        // the compressed data (every member of it) ended there
  // The bytes produced hold no SUB (0x1A), seen as they were copied out:
  // the reader need not look again. false: not known.
  bool without_substitute = false;
  // Set when the data cannot be decoded: the library's own words. Static
  // text, valid for the whole run.
  std::string_view failure;
};

class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder() = default;

  // Decodes from input into output as far as either goes. input_ended:
  // no input follows what is given. A member ended with input left over
  // goes on with the next member; ended is given only once the input has
  // ended there. No progress (nothing consumed or produced) with the
  // input ended is the decoder's own failure, or the caller's to name.
  virtual Step decode(const unsigned char* input, std::size_t input_size, char* output,
                      std::size_t output_size, bool input_ended) = 0;
};

// A new decoder of a built-in compressed format; nullptr when the
// library could not get its memory.
Decoder* make_decoder(Format format);

}  // namespace recordio::decoding
