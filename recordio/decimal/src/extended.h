// Longer than most files here: one type and its arithmetic, each
// operation written out in integers and checked at compile time; the
// operations build on each other and are read together.
//
// Software extended precision: the 80-bit extended format's fields (sign,
// 15-bit exponent biased by 16383, 64-bit significand with its leading bit
// explicit) and the few operations the decimal conversions need, each
// rounded once to 64 significant bits, to nearest, ties to even.
//
// Written in integers so the results are the same on every target, whatever
// its `long double` is, and so nothing reads or changes the floating-point
// environment. Every operation is constexpr: the derived tables of the
// conversions are computed and checked at compile time.
//
// Range: the conversions keep every value between 2^-14000 and 2^14000 or
// so, far inside the format's normal range (2^-16382 .. 2^16384), so these
// operations neither overflow nor make extended subnormals. They assert it.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace recordio::extended {

inline constexpr int kExponentBias = 16383;
inline constexpr int kMaxBiasedExponent = 0x7FFE;  // 0x7FFF is infinity and NaN

// value = (-1)^negative * significand * 2^(biased_exponent - 16383 - 63).
// Zero has significand 0 and biased exponent 0; any other value has the
// significand's top bit set.
struct Extended {
  bool negative = false;
  std::uint16_t biased_exponent = 0;
  std::uint64_t significand = 0;

  friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

constexpr bool is_zero(Extended x) { return x.significand == 0; }

// ---------------------------------------------------------------------------
// 128-bit helpers. The compiler's unsigned __int128 where it has one (and
// the 128-by-64 division instruction on x86-64), plain 64-bit code
// everywhere else. The plain code is always compiled so the tests can hold
// it against the compiler's; F05_PORTABLE_WIDE forces it for a whole
// build.

struct Wide {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

struct QuotientRemainder {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
};

constexpr Wide multiply_wide_portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu;
  const std::uint64_t a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu;
  const std::uint64_t b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  // Each sum stays below 2^64: (2^32-1)^2 + 2 * (2^32-1) < 2^64.
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  return {hi_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & 0xFFFFFFFFu)};
}

// (hi:lo) / d, one bit at a time. Requires hi < d, so the quotient fits.
constexpr QuotientRemainder divide_wide_portable(std::uint64_t hi, std::uint64_t lo,
                                                 std::uint64_t d) {
  assert(hi < d);
  std::uint64_t remainder = hi;
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // remainder < d; shifting it left may carry out one bit, and then
    // the shifted remainder certainly exceeds d.
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((lo >> bit) & 1u);
    quotient <<= 1;
    if (carry || remainder >= d) {
      remainder -= d;
      quotient |= 1u;
    }
  }
  return {quotient, remainder};
}

#if defined(__SIZEOF_INT128__) && !defined(F05_PORTABLE_WIDE)
#define RECORDIO_NATIVE_WIDE 1
#if defined(__GNUC__)
__extension__ typedef unsigned __int128 NativeWide;  // -Wpedantic knows no __int128
#else
typedef unsigned __int128 NativeWide;
#endif
#else
#define RECORDIO_NATIVE_WIDE 0
#endif

constexpr Wide multiply_wide(std::uint64_t a, std::uint64_t b) {
#if RECORDIO_NATIVE_WIDE
  const NativeWide p = static_cast<NativeWide>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  return multiply_wide_portable(a, b);
#endif
}

// Requires hi < d.
constexpr QuotientRemainder divide_wide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d) {
#if RECORDIO_NATIVE_WIDE && defined(__x86_64__) && defined(__GNUC__)
  // The library's general 128-bit division does not know that the quotient
  // fits in 64 bits; the instruction does it in one step (hi < d, so it
  // cannot fault).
  if (!std::is_constant_evaluated()) {
    assert(hi < d);
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    return {quotient, remainder};
  }
#endif
#if RECORDIO_NATIVE_WIDE
  assert(hi < d);
  const NativeWide n = (static_cast<NativeWide>(hi) << 64) | lo;
  return {static_cast<std::uint64_t>(n / d), static_cast<std::uint64_t>(n % d)};
#else
  return divide_wide_portable(hi, lo, d);
#endif
}

// ---------------------------------------------------------------------------
// Construction.

constexpr Extended make_extended(bool negative, int unbiased_exponent, std::uint64_t significand) {
  assert((significand >> 63) != 0);
  assert(unbiased_exponent + kExponentBias >= 1);
  assert(unbiased_exponent + kExponentBias <= kMaxBiasedExponent);
  return {negative, static_cast<std::uint16_t>(unbiased_exponent + kExponentBias), significand};
}

constexpr int unbiased_exponent(Extended x) { return int{x.biased_exponent} - kExponentBias; }

// An unsigned integer, exactly.
constexpr Extended from_integer(std::uint64_t m) {
  if (m == 0) return {};
  const int shift = std::countl_zero(m);
  return make_extended(false, 63 - shift, m << shift);
}

// A double, exactly, subnormals included. Not for NaN or infinity.
constexpr Extended from_double(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const int field = static_cast<int>((bits >> 52) & 0x7FFu);
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  assert(field != 0x7FF);
  if (field == 0) {
    if (fraction == 0) return {negative, 0, 0};
    const int shift = std::countl_zero(fraction);
    // fraction * 2^-1074 with its top bit moved to bit 63.
    return make_extended(negative, -1074 + 63 - shift, fraction << shift);
  }
  return make_extended(negative, field - 1023, (fraction | (1ull << 52)) << 11);
}

// ---------------------------------------------------------------------------
// Rounding to 64 bits.

// Rounds hi:lo, whose top bit (bit 63 of hi) is set, to 64 bits: the value
// is (hi + lo / 2^64) * 2^(exponent - 63). Ties to even.
constexpr Extended round_wide(bool negative, int exponent, Wide x) {
  assert((x.hi >> 63) != 0);
  constexpr std::uint64_t kHalf = 1ull << 63;
  std::uint64_t significand = x.hi;
  if (x.lo > kHalf || (x.lo == kHalf && (significand & 1u) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of 64 bits: 2^64 = 2^63 * 2
      significand = kHalf;
      ++exponent;
    }
  }
  return make_extended(negative, exponent, significand);
}

// ---------------------------------------------------------------------------
// Arithmetic.

constexpr Extended multiply(Extended a, Extended b) {
  const bool negative = a.negative != b.negative;
  if (is_zero(a) || is_zero(b)) return {negative, 0, 0};
  // Both significands are in [2^63, 2^64), so the product is in [2^126, 2^128).
  Wide p = multiply_wide(a.significand, b.significand);
  int exponent = unbiased_exponent(a) + unbiased_exponent(b) + 1;
  if ((p.hi >> 63) == 0) {
    p = {(p.hi << 1) | (p.lo >> 63), p.lo << 1};
    --exponent;
  }
  return round_wide(negative, exponent, p);
}

// Requires b != 0.
constexpr Extended divide(Extended a, Extended b) {
  assert(!is_zero(b));
  const bool negative = a.negative != b.negative;
  if (is_zero(a)) return {negative, 0, 0};
  const std::uint64_t sa = a.significand;
  const std::uint64_t sb = b.significand;
  const int exponent = unbiased_exponent(a) - unbiased_exponent(b);
  if (sa >= sb) {
    // sa / sb in [1, 2): the quotient sa * 2^64 / sb has 65 bits, the top
    // one set; (sa - sb) * 2^64 / sb gives the 64 below it. The lowest of
    // the 65 is the rounding bit, the remainder the sticky bits.
    const QuotientRemainder qr = divide_wide(sa - sb, 0, sb);
    const std::uint64_t significand = (1ull << 63) | (qr.quotient >> 1);
    const bool round_bit = (qr.quotient & 1u) != 0;
    const std::uint64_t below =
        round_bit ? (1ull << 63) | (qr.remainder != 0 ? 1u : 0u) : (qr.remainder != 0 ? 1u : 0u);
    return round_wide(negative, exponent, {significand, below});
  }
  // sa / sb in (1/2, 1): 64 quotient bits; the remainder against sb / 2
  // decides the rounding.
  const QuotientRemainder qr = divide_wide(sa, 0, sb);
  const std::uint64_t r = qr.remainder;
  const std::uint64_t below = r > sb - r    ? (1ull << 63) | 1u  // above half
                              : r == sb - r ? (1ull << 63)       // exactly half
                              : r != 0      ? 1u                 // below half
                                            : 0u;
  return round_wide(negative, exponent - 1, {qr.quotient, below});
}

namespace detail {

// |x| as a 128-bit window: significand * 2^62, so bit 125 is its top bit;
// the two bits above take a carry, the 62 below hold what the other
// operand brings in.
constexpr Wide window(Extended x) { return {x.significand >> 2, x.significand << 62}; }

// x shifted right by n, the bits shifted out ORed into bit 0 (sticky).
constexpr Wide shift_right_sticky(Wide x, int n) {
  if (n == 0) return x;
  if (n >= 128) return {0, (x.hi | x.lo) != 0 ? 1u : 0u};
  if (n >= 64) {
    const int m = n - 64;
    const std::uint64_t lost = m == 0 ? x.lo : x.lo | (x.hi << (64 - m));
    return {0, (m == 0 ? x.hi : x.hi >> m) | (lost != 0 ? 1u : 0u)};
  }
  const std::uint64_t lost = x.lo << (64 - n);
  return {x.hi >> n, ((x.lo >> n) | (x.hi << (64 - n))) | (lost != 0 ? 1u : 0u)};
}

constexpr bool magnitude_less(Extended a, Extended b) {
  if (a.biased_exponent != b.biased_exponent) return a.biased_exponent < b.biased_exponent;
  return a.significand < b.significand;
}

}  // namespace detail

// a - b.
constexpr Extended subtract(Extended a, Extended b) {
  if (is_zero(b)) return a;
  if (is_zero(a)) return {!b.negative, b.biased_exponent, b.significand};
  // a - b = a + (-b): add or subtract the magnitudes, larger one first.
  const bool add = a.negative != b.negative;
  Extended big = a;
  Extended small = {!b.negative, b.biased_exponent, b.significand};
  if (detail::magnitude_less(big, small)) {
    const Extended t = big;
    big = small;
    small = t;
  }
  const Wide x = detail::window(big);
  const Wide y = detail::shift_right_sticky(detail::window(small),
                                            int{big.biased_exponent} - int{small.biased_exponent});
  Wide r;
  if (add) {
    r.lo = x.lo + y.lo;
    r.hi = x.hi + y.hi + (r.lo < x.lo ? 1u : 0u);
  } else {
    r.lo = x.lo - y.lo;
    r.hi = x.hi - y.hi - (x.lo < y.lo ? 1u : 0u);
    if (r.hi == 0 && r.lo == 0) return {};  // exact cancellation: +0
  }
  // Move the top bit to bit 127. Where a sticky bit was set (shift > 62)
  // this shift is at most 1, so the sticky bit stays below the rounding bit.
  const int shift = r.hi != 0 ? std::countl_zero(r.hi) : 64 + std::countl_zero(r.lo);
  Wide n = r;
  if (shift >= 64) {
    n = {r.lo << (shift - 64), 0};
  } else if (shift > 0) {
    n = {(r.hi << shift) | (r.lo >> (64 - shift)), r.lo << shift};
  }
  // The window's top bit for `big` was bit 125, that is 2 below bit 127.
  return round_wide(big.negative, unbiased_exponent(big) + 2 - shift, n);
}

// The integer part, truncated toward zero, of |x|. Requires |x| < 2^64.
constexpr std::uint64_t integer_part(Extended x) {
  if (is_zero(x)) return 0;
  const int e = unbiased_exponent(x);
  assert(e < 64);
  if (e < 0) return 0;
  return x.significand >> (63 - e);
}

// x minus its integer part, exactly (the difference never needs rounding).
// Requires |x| < 2^64.
constexpr Extended fraction_part(Extended x) {
  if (is_zero(x)) return x;
  const int e = unbiased_exponent(x);
  assert(e < 64);
  if (e < 0) return x;
  if (e == 63) return {};
  const std::uint64_t fraction = x.significand & ((1ull << (63 - e)) - 1u);
  if (fraction == 0) return {};
  const int shift = std::countl_zero(fraction);
  return make_extended(x.negative, e - shift, fraction << shift);
}

// ---------------------------------------------------------------------------
// Rounding to a double: to nearest, ties to even, with gradual underflow;
// at 2^1024 and above, infinity.
constexpr double to_double(Extended x) {
  const std::uint64_t sign = x.negative ? 1ull << 63 : 0;
  if (is_zero(x)) return std::bit_cast<double>(sign);
  const int e = unbiased_exponent(x);
  constexpr std::uint64_t kInfinity = 0x7FF0000000000000ull;
  if (e > 1023) return std::bit_cast<double>(sign | kInfinity);
  // Bits of the significand below the double's last place: 11 for a
  // normal double, more as the value sinks below 2^-1022.
  const int dropped = e >= -1022 ? 11 : 11 + (-1022 - e);
  if (dropped > 64) return std::bit_cast<double>(sign);  // below half the least subnormal
  std::uint64_t kept = dropped == 64 ? 0 : x.significand >> dropped;
  const std::uint64_t rest = dropped == 64 ? x.significand : x.significand << (64 - dropped);
  constexpr std::uint64_t kHalf = 1ull << 63;
  if (rest > kHalf || (rest == kHalf && (kept & 1u) != 0)) ++kept;
  if (e < -1022) {
    // kept counts units of 2^-1074; a carry to 2^52 lands exactly on the
    // least normal double, whose bit pattern it also is.
    return std::bit_cast<double>(sign | kept);
  }
  // kept is in [2^52, 2^53]; 2^53 is the next binade.
  int field = e + 1023;
  if (kept == (1ull << 53)) {
    kept >>= 1;
    ++field;
    if (field == 0x7FF) return std::bit_cast<double>(sign | kInfinity);
  }
  return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(field) << 52) |
                               (kept & 0xFFFFFFFFFFFFFull));
}

// to_double for a value that rounds to a normal double below 2^1024
// (2^-1022 <= |x| < 2^1023): the same result without the cases for
// subnormals and infinity.
constexpr double to_normal_double(Extended x) {
  const int e = unbiased_exponent(x);
  assert(!is_zero(x) && e >= -1022 && e < 1023);
  constexpr std::uint64_t kHalf = 1ull << 63;
  std::uint64_t kept = x.significand >> 11;  // 53 bits, the leading one included
  const std::uint64_t rest = x.significand << 53;
  if (rest > kHalf || (rest == kHalf && (kept & 1u) != 0)) ++kept;
  // kept is in [2^52, 2^53] and its leading one adds one to the field
  // below; a carry to 2^53 adds two, the next binade, as it should.
  const std::uint64_t sign = x.negative ? 1ull << 63 : 0;
  return std::bit_cast<double>(sign | ((static_cast<std::uint64_t>(e + 1022) << 52) + kept));
}

#if RECORDIO_NATIVE_WIDE
// A value sig * 2^exponent, sig not necessarily normalized: the plain
// integer form of an extended value.
struct Binary {
  std::uint64_t sig;
  int exponent;  // the value is sig * 2^exponent
};

// x * 2^exponent rounded to 64 significant bits, ties to even.
// Precondition x < 2^107, so every dropped bit is in the low word; the
// conversions' products of a 53-bit significand and a power of ten up to
// 10^16 (or a fraction and 10^8) stay below it.
constexpr Binary round_to_64_bits(NativeWide x, int exponent) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  const auto low = static_cast<std::uint64_t>(x);
  if (high == 0) return {low, exponent};
  assert(high < (std::uint64_t{1} << 43));
  const int drop = 64 - std::countl_zero(high);  // 1..43
  std::uint64_t kept = (high << (64 - drop)) | (low >> drop);
  const std::uint64_t rest = low & ((std::uint64_t{1} << drop) - 1u);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (kept & 1u) != 0)) {
    if (++kept == 0) return {std::uint64_t{1} << 63, exponent + drop + 1};  // carried to 2^64
  }
  return {kept, exponent + drop};
}

#endif

}  // namespace recordio::extended
