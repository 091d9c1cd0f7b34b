// Finding the bytes that matter to the line reader in a block of input:
// LF alone (the usual line end), SUB (the end of the data, looked for
// once per block), LF, CR or SUB together (the general reader), and
// every LF of a block at once (the record finder).
//
// The usual search is the C library's memchr, vectorised where the
// machine allows, and sixteen bytes at a time with SSE2 for the three
// bytes together. The record finder's marks are made with SSE2, or with
// AVX2 where the processor has it (asked at run time: the build assumes
// only SSE2). With F05_PORTABLE_SCAN the word-at-a-time loops below
// stand in for all of them. Every form is compiled wherever it can be,
// so the tests hold them against each other.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define RECORDIO_AVX2_SCAN 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace recordio::line_scan {

inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kSubstitute = '\x1a';  // ends the data of a file

constexpr bool is_line_byte(char b) {
  return b == kLineFeed || b == kCarriageReturn || b == kSubstitute;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Whether any byte of word is below bound (at most 0x80). The borrow trick
// is exact about whether such a byte exists, not about where it is: the
// caller looks at the bytes one by one then.
constexpr bool has_byte_below(std::uint64_t word, std::uint64_t bound) {
  return ((word - kOnes * bound) & ~word & kHighBits) != 0;
}

// The first b in [p, end), or end: the C library's search.
inline const char* find_byte_library(const char* p, const char* end, char b) {
  const void* at = std::memchr(p, b, static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

// The same, eight bytes at a time: a word holds b where word ^ b...b has a
// zero byte.
inline const char* find_byte_portable(const char* p, const char* end, char b) {
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(b);
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (has_byte_below(word ^ pattern, 1)) break;
    p += 8;
  }
  while (p < end && *p != b) ++p;
  return p;
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time and inline: for a short distance such
// as one line, cheaper than a call.
inline const char* find_byte_sse2(const char* p, const char* end, char b) {
  const __m128i wanted = _mm_set1_epi8(b);
  const char* const whole = p + (static_cast<std::size_t>(end - p) & ~std::size_t{15});
  for (; p != whole; p += 16) {
    __m128i bytes;
    std::memcpy(&bytes, p, sizeof bytes);  // an unaligned load
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
  while (p < end && *p != b) ++p;
  return p;
}
#endif

// The first LF, CR or SUB in [p, end), or end, eight bytes at a time: only
// bytes below 0x1B can be one of them.
inline const char* find_line_byte_portable(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (has_byte_below(word, 0x1B)) {
      for (int i = 0; i < 8; ++i) {
        if (is_line_byte(p[i])) return p + i;
      }
    }
    p += 8;
  }
  while (p < end && !is_line_byte(*p)) ++p;
  return p;
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time. One test finds the bytes up to SUB
// (0x1A), the highest of the three; the rare other control byte among
// them (a TAB) is passed over.
inline const char* find_line_byte_sse2(const char* p, const char* end) {
  const __m128i highest = _mm_set1_epi8(kSubstitute);
  while (end - p >= 16) {
    __m128i bytes;
    std::memcpy(&bytes, p, sizeof bytes);  // an unaligned load
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low));
    for (; mask != 0; mask &= mask - 1) {
      const char* const at = p + __builtin_ctz(mask);
      if (is_line_byte(*at)) return at;
    }
    p += 16;
  }
  while (p < end && !is_line_byte(*p)) ++p;
  return p;
}
#endif

// A line-feed mask covers this many bytes: bit i stands for byte i.
inline constexpr std::size_t kMaskBytes = 64;

// Bit i of the result set where p[i] is LF, for the kMaskBytes bytes at p,
// eight at a time: a byte of word ^ LF...LF is zero exactly where LF is.
inline std::uint64_t line_feed_mask_portable(const char* p) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // Gathers the high bits of a word's bytes, byte i to bit i, without a
  // carry: the terms of the product fall on distinct bits.
  constexpr std::uint64_t kGather = 0x0102040810204080u;
  std::uint64_t mask = 0;
  for (std::size_t w = 0; w < kMaskBytes / 8; ++w) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * w, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(kLineFeed));
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 in each zero byte
    mask |= (((zero >> 7) * kGather) >> 56) << (8 * w);
  }
  return mask;
}

#if defined(__SSE2__)
// The same, sixteen bytes a compare.
inline std::uint64_t line_feed_mask_sse2(const char* p) {
  const __m128i wanted = _mm_set1_epi8(kLineFeed);
  auto marks = [&](std::size_t at) {
    __m128i bytes;
    std::memcpy(&bytes, p + at, sizeof bytes);  // an unaligned load
    // 16 bits, zero above them
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))};
  };
  return marks(0) | marks(16) << 16 | marks(32) << 32 | marks(48) << 48;
}
#endif

#if defined(RECORDIO_AVX2_SCAN)
// The same for any byte b, 32 bytes a compare. Only where
// avx2_available(), and best inlined into a caller built for AVX2 too.
// wanted: the byte in each of 32 lanes (_mm256_set1_epi8), made once by a
// caller that asks for many blocks.
[[gnu::target("avx2")]] inline std::uint64_t byte_mask_avx2(const char* p, __m256i wanted) {
  __m256i low;
  __m256i high;
  std::memcpy(&low, p, sizeof low);  // unaligned loads
  std::memcpy(&high, p + 32, sizeof high);
  // 32 bits each, zero above them (no lambda: it would not be built for AVX2)
  const std::uint64_t low_marks =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
  const std::uint64_t high_marks =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
  return low_marks | high_marks << 32;
}

[[gnu::target("avx2")]] inline std::uint64_t line_feed_mask_avx2(const char* p) {
  return byte_mask_avx2(p, _mm256_set1_epi8(kLineFeed));
}

// Whether the processor has AVX2 (and POPCNT, which every processor with
// it has) and the system saves its registers:
// asked of the processor itself, when first needed (the C library's
// start-up table of processor features costs every run, small ones
// too, hundreds of instructions).
inline bool avx2_available() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kPopcnt = 1u << 23, kOsSavesRegisters = 1u << 27, kAvx = 1u << 28;
  constexpr unsigned kNeeded = kPopcnt | kOsSavesRegisters | kAvx;
  if ((c & kNeeded) != kNeeded) return false;
  unsigned saved_low = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  if ((saved_low & 6u) != 6u) return false;  // the XMM and YMM registers
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx2 = 1u << 5;
  return (b & kAvx2) != 0;
}
#endif

// Copies size bytes from `from` to `to` and tells whether b is among
// them: a decoder's output looked at in the one pass that gives it out,
// where a copy and then a search would take two.
inline bool copy_seeing_byte_portable(char* to, const char* from, std::size_t size, char b) {
  if (size > 0) std::memcpy(to, from, size);
  return find_byte_portable(from, from + size, b) != from + size;
}

#if defined(__SSE2__)
inline bool copy_seeing_byte_sse2(char* to, const char* from, std::size_t size, char b) {
  const __m128i wanted = _mm_set1_epi8(b);
  __m128i seen = _mm_setzero_si128();
  std::size_t i = 0;
  for (; size - i >= 16; i += 16) {
    __m128i bytes;
    std::memcpy(&bytes, from + i, sizeof bytes);  // unaligned loads and stores
    std::memcpy(to + i, &bytes, sizeof bytes);
    seen = _mm_or_si128(seen, _mm_cmpeq_epi8(bytes, wanted));
  }
  bool found = _mm_movemask_epi8(seen) != 0;
  for (; i < size; ++i) {
    to[i] = from[i];
    found = found || from[i] == b;
  }
  return found;
}
#endif

#if defined(RECORDIO_AVX2_SCAN)
// 64 bytes a step; only where avx2_available().
[[gnu::target("avx2")]] inline bool copy_seeing_byte_avx2(char* to, const char* from,
                                                          std::size_t size, char b) {
  const __m256i wanted = _mm256_set1_epi8(b);
  __m256i seen = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; size - i >= 64; i += 64) {
    __m256i low;
    __m256i high;
    std::memcpy(&low, from + i, sizeof low);  // unaligned loads and stores
    std::memcpy(&high, from + i + 32, sizeof high);
    std::memcpy(to + i, &low, sizeof low);
    std::memcpy(to + i + 32, &high, sizeof high);
    seen = _mm256_or_si256(
        seen, _mm256_or_si256(_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted)));
  }
  bool found = _mm256_testz_si256(seen, seen) == 0;
  for (; i < size; ++i) {
    to[i] = from[i];
    found = found || from[i] == b;
  }
  return found;
}
#endif

// The forms the line reader uses.
#if defined(F05_PORTABLE_SCAN)
inline const char* find_byte(const char* p, const char* end, char b) {
  return find_byte_portable(p, end, b);
}
inline const char* find_line_feed(const char* p, const char* end) {
  return find_byte_portable(p, end, kLineFeed);
}
inline const char* find_line_byte(const char* p, const char* end) {
  return find_line_byte_portable(p, end);
}
inline std::uint64_t line_feed_mask(const char* p) { return line_feed_mask_portable(p); }
#else
inline const char* find_byte(const char* p, const char* end, char b) {
  return find_byte_library(p, end, b);
}
#if defined(__SSE2__)
inline const char* find_line_feed(const char* p, const char* end) {
  return find_byte_sse2(p, end, kLineFeed);
}
inline const char* find_line_byte(const char* p, const char* end) {
  return find_line_byte_sse2(p, end);
}
inline std::uint64_t line_feed_mask(const char* p) { return line_feed_mask_sse2(p); }
#else
inline const char* find_line_feed(const char* p, const char* end) {
  return find_byte_library(p, end, kLineFeed);
}
inline const char* find_line_byte(const char* p, const char* end) {
  return find_line_byte_portable(p, end);
}
inline std::uint64_t line_feed_mask(const char* p) { return line_feed_mask_portable(p); }
#endif
#endif

// The copy the decoders use: AVX2 where the processor has it, asked once.
inline bool copy_seeing_byte(char* to, const char* from, std::size_t size, char b) {
#if defined(F05_PORTABLE_SCAN)
  return copy_seeing_byte_portable(to, from, size, b);
#else
#if defined(RECORDIO_AVX2_SCAN)
  static const bool avx2 = avx2_available();
  if (avx2) return copy_seeing_byte_avx2(to, from, size, b);
#endif
#if defined(__SSE2__)
  return copy_seeing_byte_sse2(to, from, size, b);
#else
  return copy_seeing_byte_portable(to, from, size, b);
#endif
#endif
}

}  // namespace recordio::line_scan
