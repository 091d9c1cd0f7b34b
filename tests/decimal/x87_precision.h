// The x87 precision control: bits 8 and 9 of the x87 control word round
// every x87 result to 24, 53 or 64 significant bits. A process on Windows
// may start at 53; the long double reference needs 64, and the product
// must not care.
#pragma once

#include <cstdint>

namespace decimal_test {

#if defined(__i386__) || defined(__x86_64__)
#define F05_TEST_X87 1

inline constexpr std::uint16_t kPrecisionMask = 0x0300;
inline constexpr std::uint16_t kPrecision53 = 0x0200;
inline constexpr std::uint16_t kPrecision64 = 0x0300;

inline std::uint16_t x87_control() {
  std::uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void set_x87_control(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Sets the precision for its lifetime and gives the caller's back after.
class X87Precision {
 public:
  explicit X87Precision(std::uint16_t precision) : saved_(x87_control()) {
    set_x87_control(static_cast<std::uint16_t>((saved_ & ~kPrecisionMask) | precision));
  }
  ~X87Precision() { set_x87_control(saved_); }
  X87Precision(const X87Precision&) = delete;
  X87Precision& operator=(const X87Precision&) = delete;

 private:
  std::uint16_t saved_;
};

#endif

}  // namespace decimal_test
