// The formats by their first bytes, and the decoders this build has.
#include <array>

#include "decoder.h"

namespace recordio::decoding {

#ifdef RECORDIO_DECODE_GZIP
Decoder* make_gzip_decoder();
#endif
#ifdef RECORDIO_DECODE_XZ
Decoder* make_xz_decoder();
#endif
#ifdef RECORDIO_DECODE_BZIP2
Decoder* make_bzip2_decoder();
#endif
#ifdef RECORDIO_DECODE_ZSTD
Decoder* make_zstd_decoder();
#endif

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// bzip2: "BZh", the block size '1' to '9', then the mark of the first
// block (the digits of pi) or of the end of an empty stream (of the
// square root of pi).
bool bzip2_signature(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.size() < 10 || !starts_with(bytes, "BZh") || bytes[3] < '1' || bytes[3] > '9') {
    return false;
  }
  const std::string_view mark = bytes.substr(4, 6);
  return mark == "\x31\x41\x59\x26\x53\x59"sv || mark == "\x17\x72\x45\x38\x50\x90"sv;
}

}  // namespace

Format format_of(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x1f\x8b\x08"sv)) return Format::gzip;  // deflate, the one method
  if (starts_with(bytes,
                  "\xfd"
                  "7zXZ\x00"sv))
    return Format::xz;
  if (starts_with(bytes, "\x28\xb5\x2f\xfd"sv)) return Format::zstd;
  if (bzip2_signature(bytes)) return Format::bzip2;
  return Format::plain;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::plain: return "";
    case Format::gzip: return "gzip";
    case Format::xz: return "xz";
    case Format::bzip2: return "bzip2";
    case Format::zstd: return "zstd";
  }
  return "";
}

// Whether this build decodes each format, in the order of Format.
constexpr std::array<bool, 5> kBuiltIn = {
    true,
#ifdef RECORDIO_DECODE_GZIP
    true,
#else
    false,
#endif
#ifdef RECORDIO_DECODE_XZ
    true,
#else
    false,
#endif
#ifdef RECORDIO_DECODE_BZIP2
    true,
#else
    false,
#endif
#ifdef RECORDIO_DECODE_ZSTD
    true,
#else
    false,
#endif
};

bool built_in(Format format) { return kBuiltIn[static_cast<std::size_t>(format)]; }

std::string_view not_built_in(Format format) {
  switch (format) {
    case Format::plain: return "";
    case Format::gzip: return "gzip-compressed, and this build reads no gzip (built without zlib)";
    case Format::xz: return "xz-compressed, and this build reads no xz (built without liblzma)";
    case Format::bzip2:
      return "bzip2-compressed, and this build reads no bzip2 (built without libbz2)";
    case Format::zstd:
      return "zstd-compressed, and this build reads no zstd (built without libzstd)";
  }
  return "";
}

Decoder* make_decoder(Format format) {
  switch (format) {
#ifdef RECORDIO_DECODE_GZIP
    case Format::gzip: return make_gzip_decoder();
#endif
#ifdef RECORDIO_DECODE_XZ
    case Format::xz: return make_xz_decoder();
#endif
#ifdef RECORDIO_DECODE_BZIP2
    case Format::bzip2: return make_bzip2_decoder();
#endif
#ifdef RECORDIO_DECODE_ZSTD
    case Format::zstd: return make_zstd_decoder();
#endif
    default: return nullptr;
  }
}

}  // namespace recordio::decoding
