// The searches of the line reader, every form of them held against the
// plain byte loop on random blocks: the form a build uses is only one of
// them, and the others must not rot.
#include "line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace scan = recordio::line_scan;

const char* first_of(const char* p, const char* end, std::string_view bytes) {
  while (p < end && bytes.find(*p) == std::string_view::npos) ++p;
  return p;
}

TEST(LineScan, EveryFormFindsWhatTheByteLoopFinds) {
  std::mt19937 random(1601);
  // Mostly blanks and digits; now and then a byte just below, at or above
  // the three that matter, so the word tests meet their borders.
  static constexpr char kBytes[] = "  0123456789D+-.\t\x0b\x19\x1a\x1b\r\n\x80\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string block(random() % 300, ' ');
    for (char& b : block) b = random() % 4 == 0 ? kBytes[random() % (sizeof kBytes - 1)] : ' ';
    const std::size_t from = block.empty() ? 0 : random() % block.size();
    const char* p = block.data() + from;
    const char* end = block.data() + block.size();
    SCOPED_TRACE("round " + std::to_string(round));
    for (char b : {'\n', '\x1a'}) {
      const char* expected = first_of(p, end, std::string_view(&b, 1));
      ASSERT_EQ(scan::find_byte_library(p, end, b), expected);
      ASSERT_EQ(scan::find_byte_portable(p, end, b), expected);
      ASSERT_EQ(scan::find_byte(p, end, b), expected);
    }
    const char* expected = first_of(p, end, "\n\r\x1a");
    ASSERT_EQ(scan::find_line_byte_portable(p, end), expected);
#if defined(__SSE2__)
    ASSERT_EQ(scan::find_line_byte_sse2(p, end), expected);
#endif
    ASSERT_EQ(scan::find_line_byte(p, end), expected);
  }
}

// The decoder's copy: the bytes copied whole, and SUB seen wherever it
// lies, in the wide steps or in the tail after them.
TEST(LineScan, EveryCopyCopiesAndSeesSubWhereverItLies) {
  std::mt19937 random(3301);
  static constexpr char kBytes[] = " \x19\x1a\x1b\x9a\xff\n";
  for (int round = 0; round < 3000; ++round) {
    std::string from(random() % 300, ' ');
    for (char& b : from) b = random() % 50 == 0 ? kBytes[random() % (sizeof kBytes - 1)] : 'x';
    const bool expected = from.find('\x1a') != std::string::npos;
    SCOPED_TRACE("round " + std::to_string(round));
    using Copy = bool (*)(char*, const char*, std::size_t, char);
    std::vector<Copy> forms = {scan::copy_seeing_byte_portable, scan::copy_seeing_byte};
#if defined(__SSE2__)
    forms.push_back(scan::copy_seeing_byte_sse2);
#endif
#if defined(RECORDIO_AVX2_SCAN)
    if (scan::avx2_available()) forms.push_back(scan::copy_seeing_byte_avx2);
#endif
    for (Copy copy : forms) {
      std::string to(from.size() + 1, '#');  // one past: not written
      ASSERT_EQ(copy(to.data(), from.data(), from.size(), '\x1a'), expected);
      ASSERT_EQ(to, from + '#');
    }
  }
}

// The record finder's marks: bit i for an LF at byte i, and no other bit,
// whatever bytes lie around the LFs (a 0x0a among high bytes, a 0x8a,
// which only its low bits make look like LF).
TEST(LineScan, EveryLineFeedMaskMarksExactlyTheLineFeeds) {
  std::mt19937 random(2101);
  static constexpr char kBytes[] = " \n\n\r\x1a\x0b\x09\x8a\x0a\xff\x80\x7f\x00D1";
  for (int round = 0; round < 3000; ++round) {
    char block[scan::kMaskBytes];
    for (char& b : block) b = random() % 3 == 0 ? kBytes[random() % (sizeof kBytes - 1)] : ' ';
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < scan::kMaskBytes; ++i) {
      if (block[i] == '\n') expected |= std::uint64_t{1} << i;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(scan::line_feed_mask_portable(block), expected);
#if defined(__SSE2__)
    ASSERT_EQ(scan::line_feed_mask_sse2(block), expected);
#endif
#if defined(RECORDIO_AVX2_SCAN)
    if (scan::avx2_available()) {
      ASSERT_EQ(scan::line_feed_mask_avx2(block), expected);
    }
#endif
    ASSERT_EQ(scan::line_feed_mask(block), expected);
  }
}

}  // namespace
