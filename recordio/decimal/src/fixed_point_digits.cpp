// A double to its fixed-point digits, step by step in software extended
// precision, and its short routes: two chunks of digits cut as one
// integer, and, with a native 128-bit product, the usual value in plain
// integers, also given as one count of units.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "decimal_stepwise.h"
#include "powers.h"
#include "recordio/decimal.h"
#include "recordio/digits.h"

namespace recordio {
namespace {

using detail::Extended;
using detail::kInfinityBits;
using detail::kSignBit;
using detail::power_of_ten;

// The working value w (below 10^8) with its shift n, so that |x| is about
// w * 10^n, and the first chunk when it is taken apart beforehand.
struct Scaled {
  Extended w;
  int n = 0;
  bool chunk_pending = false;
  std::uint64_t chunk = 0;
};

constexpr Extended kTenToEight = extended::kPowersOfTen[3];

// v = |x| (finite, not 0, exact) as w x 10^n with w below 10^8, whose
// integer part is then the first chunk of eight digits. With
// 2^(k-1) <= v < 2^k, q = 30103 k / 100000 (log10 2 to five places,
// truncated toward zero) is within one of v's decimal exponent, and
// s = q - 4 the shift that leaves about five integer digits:
//   s = 0, or s > 0 and v < 10^8: w = v, n = 0;
//   s < 0: n is s rounded down to a multiple of 4 (a row of the table),
//          w = v x 10^-n rounded;
//   10^8 <= v < 10^16: the first chunk c0 = v / 10^8 taken now, w the
//          rest v - c0 x 10^8, n = 8;
//   v >= 10^16: n is s rounded down to a multiple of 4, w = v / 10^n
//          rounded.
Scaled scale(Extended v, double magnitude) {
  // |k| <= 1074, so 30103 * k fits in 32 bits.
  const int k = extended::unbiased_exponent(v) + 1;
  const int q = 30103 * k / 100000;  // truncated toward zero
  const int s = q - 4;
  if (s == 0) return {v, 0, false, 0};
  if (s < 0) {
    // s rounded down to a multiple of 4; unsigned, so the division is a shift.
    const int n = -4 * static_cast<int>((static_cast<unsigned>(-s) + 3u) / 4u);
    return {extended::multiply(v, power_of_ten(-n)), n, false, 0};
  }
  if (magnitude < 1e8) return {v, 0, false, 0};
  if (magnitude < 1e16) {
    const std::uint64_t c0 = extended::integer_part(extended::divide(v, kTenToEight));
    // c0 < 10^8, so c0 * 10^8 < 2^64 and is exact.
    const Extended w = extended::subtract(v, extended::from_integer(c0 * 100000000u));
    return {w, 8, true, c0};
  }
  const int n = 4 * (s / 4);
  return {extended::divide(v, power_of_ten(n)), n, false, 0};
}

void put_two_digits(char* out, std::uint32_t pair) {
  out[0] = kDigitPairs[2 * std::size_t{pair}];
  out[1] = kDigitPairs[2 * std::size_t{pair} + 1];
}

// c < 10^8 as exactly eight digits, leading zeros included. In halves and
// quarters rather than digit by digit, so the divisions run side by side.
void put_eight_digits(char* out, std::uint64_t c) {
  const auto value = static_cast<std::uint32_t>(c);
  const std::uint32_t high = value / 10000u;
  const std::uint32_t low = value % 10000u;
  put_two_digits(out, high / 100u);
  put_two_digits(out + 2, high % 100u);
  put_two_digits(out + 4, low / 100u);
  put_two_digits(out + 6, low % 100u);
}

// The number of decimal digits of 0 < c < 10^8.
int decimal_digit_count(std::uint64_t c) {
  return 1 + (c >= 10u) + (c >= 100u) + (c >= 1000u) + (c >= 10000u) + (c >= 100000u) +
         (c >= 1000000u) + (c >= 10000000u);
}

// The digits generated, G = buffer[first, length), leading zeros off,
// whose first digit stands at 10^e. 16 bytes of '0' behind the chunks let the kept
// digits move to the result in one fixed-size copy.
struct Generated {
  char buffer[3 * 8 + 16];
  int length = 0;
  int first = 0;
  std::int64_t e = 0;
};

// How many digits to generate: the chunks start at 10^(n+7), so d + n + 8
// digits reach 10^-d, and two more lie below it, the first of which
// decides the rounding; at most 19 (three chunks). 64 bits: d may be
// anything up to the largest int.
std::int64_t digit_budget(const Scaled& scaled, int d) {
  return std::min<std::int64_t>(std::int64_t{d} + scaled.n + 10, 19);
}

// Chunks of eight digits while the budget lasts: each is the integer part
// of w, and w's fraction (exact) times 10^8, rounded, gives the next; a w
// that becomes 0 has no more digits to give. At most three chunks, since
// g <= 19.
void generate_digits(Scaled scaled, std::int64_t g, Generated& out) {
  int first = -1;  // the first non-zero digit, once there is one
  while (g > 0) {
    g -= 8;
    std::uint64_t c = 0;
    if (scaled.chunk_pending) {
      c = scaled.chunk;
      scaled.chunk_pending = false;
    } else {
      if (extended::is_zero(scaled.w)) break;
      c = extended::integer_part(scaled.w);
      if (g >= 1) {
        scaled.w = extended::multiply(extended::fraction_part(scaled.w), kTenToEight);
      }
    }
    put_eight_digits(out.buffer + out.length, c);
    if (first < 0 && c != 0) first = out.length + 8 - decimal_digit_count(c);
    out.length += 8;
  }
  std::memset(out.buffer + out.length, '0', 16);
  out.first = first < 0 ? out.length : first;
  out.e = std::int64_t{scaled.n} + 7 - out.first;
}

// G cut at 10^-d into the result's digits and exponent; false for the
// zero result. keep = d + e + 1 digits run from G's first down to 10^-d
// (none: the value is below half a unit there), at most the 16 a result
// holds; the first digit after them, 5 or more, rounds up (half away from
// zero, on the generated digits), a carry through 9s making a new first
// digit when all were 9.
bool cut_at_fraction_digit(const Generated& g, int d, FixedPointDigits& result) {
  const char* digits = g.buffer + g.first;
  const int m = g.length - g.first;
  std::int64_t keep = std::int64_t{d} + g.e + 1;
  if (keep < 0) return false;
  keep = std::min<std::int64_t>(keep, m);
  keep = std::min<std::int64_t>(keep, 16);  // at most 16 significant digits
  auto kept = static_cast<int>(keep);
  std::memcpy(result.digits.data(), digits, result.digits.size());
  result.exponent = static_cast<std::int32_t>(g.e);
  if (m > kept && digits[kept] >= '5') {
    while (kept > 0 && digits[kept - 1] == '9') --kept;
    if (kept == 0) {  // all nines, or nothing kept: a new first digit
      result.digits[0] = '1';
      kept = 1;
      ++result.exponent;
    } else {
      ++result.digits[static_cast<std::size_t>(kept - 1)];
    }
  } else {
    while (kept > 0 && digits[kept - 1] == '0') --kept;
    if (kept == 0) return false;
  }
  result.digit_count = static_cast<std::uint8_t>(kept);
  return true;
}

// ---------------------------------------------------------------------------
// The short cut for a budget of at most two chunks (g <= 16), which is
// d = 6 for every |x| below 10^8 or so: the chunks side by side are one
// integer below 10^16, and step 8 works on that integer instead of a digit
// buffer. The results are the same: the kept digits are the integer cut at
// 10^-d; the first digit after them is 5 or more exactly when the part cut
// off is at least half the power of ten that cuts it; removing trailing 9s
// and adding one is adding one; and with 16 digits at most, the cap on
// significant digits never applies.

// digits / 10^count, rounded up when the first digit cut off is 5 or more.
// 1 <= count <= 19.
std::uint64_t cut_off_digits(std::uint64_t digits, int count) {
  assert(count >= 1 && count <= 19);
  const std::uint64_t power = kTens[count];
  return digits / power + (digits % power >= power / 2 ? 1u : 0u);
}

// S and e from a value 0 < value < 10^16 whose last digit stands at
// 10^place: its sixteen digit places, leading and trailing zeros dropped.
// The places after S hold '0'. Inlined into its one caller: the call
// costs a good part of the work.
[[gnu::always_inline]] inline void put_significant_digits(std::uint64_t value, std::int64_t place,
                                                          FixedPointDigits& result) {
  assert(value != 0 && value < 10000000000000000u);
  // Places 0 to 7 and 8 to 15; below 10^8, the common case, the first
  // eight are zeros.
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  if (value < 100000000u) {
    second = digit_bytes(value);
  } else {
    first = digit_bytes(value / 100000000u);
    second = digit_bytes(value % 100000000u);
  }
  // A zero digit is a zero byte.
  const int leading = (first != 0 ? std::countr_zero(first) : 64 + std::countr_zero(second)) / 8;
  const int trailing = (second != 0 ? std::countl_zero(second) : 64 + std::countl_zero(first)) / 8;
  if (leading >= 8) {
    first = second >> (8 * (leading - 8));
    second = 0;
  } else if (leading > 0) {
    first = (first >> (8 * leading)) | (second << (64 - 8 * leading));
    second >>= 8 * leading;
  }
  store_digits(result.digits.data(), first);
  store_digits(result.digits.data() + 8, second);
  result.digit_count = static_cast<std::uint8_t>(16 - leading - trailing);
  result.exponent = static_cast<std::int32_t>(place + 15 - leading);
}

// The cut at 10^-d on the chunks side by side, digits, of which length
// were made for a shift n; false for the zero result.
// Inlined into both callers: a call costs more than its work here.
[[gnu::always_inline]] inline bool cut_chunks(std::uint64_t digits, int length, int n, int d,
                                              FixedPointDigits& result) {
  std::int64_t place = std::int64_t{n} + 8 - length;    // of the last digit
  const std::int64_t below = -std::int64_t{d} - place;  // digits below 10^-d
  if (below > 0) {
    // Below 10^16, so 17 or more cut off leave 0, never rounding up.
    digits = below <= 19 ? cut_off_digits(digits, static_cast<int>(below)) : 0;
    place = -std::int64_t{d};
  }
  if (digits == 0) return false;
  put_significant_digits(digits, place, result);
  return true;
}

// The chunks of a budget g <= 16 made and cut as one integer. A w that
// becomes 0 makes zero chunks from then on: the same result as stopping,
// since zeros after G are never kept and never round.
bool cut_two_chunks(Scaled scaled, std::int64_t g, int d, FixedPointDigits& result) {
  assert(g <= 16 && !scaled.chunk_pending);
  std::uint64_t digits = 0;  // the chunks side by side
  int length = 0;
  while (g > 0) {
    g -= 8;
    const std::uint64_t c = extended::integer_part(scaled.w);
    if (g >= 1) {
      scaled.w = extended::multiply(extended::fraction_part(scaled.w), kTenToEight);
    }
    digits = digits * 100000000u + c;
    length += 8;
  }
  return cut_chunks(digits, length, scaled.n, d, result);
}

#if RECORDIO_NATIVE_WIDE
// ---------------------------------------------------------------------------
// The commonest value of all, a double between about 2^-17 and 2^13 with
// two chunks or fewer to make (d = 6: every coordinate from 0.00001 to
// 8000), in plain integers: w is kept as sig * 2^exponent. Each rounded
// product of the plain route is an exact integer product rounded to 64
// significant bits, which a power of two in front does not change; the
// integer part and the fraction of w are its bits left and right of the
// binary point. So the chunks, and everything after, are the plain route's.

using extended::Binary;
using extended::NativeWide;
using extended::round_to_64_bits;

// Chunks are below 10^8 < 2^27, so w's exponent is below 27 - 63.
std::uint64_t integer_part(Binary w) {
  assert(w.exponent < 0);
  return w.exponent <= -64 ? 0 : w.sig >> -w.exponent;
}

std::uint64_t fraction_bits(Binary w) {
  return w.exponent <= -64 ? w.sig : w.sig & ((std::uint64_t{1} << -w.exponent) - 1u);
}

// The chunks side by side, digits, of which length were made for a shift
// n; length 0 when there is none to make. taken false: not the common
// case; the caller takes the general path.
struct Chunks {
  bool taken = false;
  int n = 0;
  int length = 0;
  std::uint64_t digits = 0;
};

[[gnu::always_inline]] inline Chunks integer_chunk_digits(std::uint64_t magnitude_bits, int d) {
  const int field = static_cast<int>(magnitude_bits >> 52);
  if (field == 0) return {};  // subnormal
  const int k = field - 1023 + 1;
  const int s = 30103 * k / 100000 - 4;
  if (s >= 0 || s < -16) return {};
  Chunks chunks{true, -4 * ((-s + 3) / 4), 0, 0};  // n: -4 .. -16
  std::int64_t g = std::int64_t{d} + chunks.n + 10;
  if (g > 16) return {};
  if (g <= 0) return chunks;  // no chunk: the zero result
  const std::uint64_t m = (magnitude_bits & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52);
  Binary w = round_to_64_bits(NativeWide{m} * kTens[-chunks.n], field - 1075);
  while (g > 0) {
    g -= 8;
    const std::uint64_t c = integer_part(w);
    if (g >= 1) w = round_to_64_bits(NativeWide{fraction_bits(w)} * 100000000u, w.exponent);
    chunks.digits = chunks.digits * 100000000u + c;
    chunks.length += 8;
  }
  return chunks;
}

// false: not the common case; the caller takes the general path.
bool integer_chunks(std::uint64_t magnitude_bits, int d, FixedPointDigits& result, bool& is_zero) {
  const Chunks chunks = integer_chunk_digits(magnitude_bits, d);
  if (!chunks.taken) return false;
  is_zero = chunks.length == 0 || !cut_chunks(chunks.digits, chunks.length, chunks.n, d, result);
  return true;
}
#endif

// ---------------------------------------------------------------------------

// Scaled, generated and cut, for a finite x != 0; false for the zero
// result. Out of line, so that the usual value, which integer_chunks takes, does not
// carry its frame.
template <bool kShortCut>
[[gnu::noinline]] bool scaled_digits(std::uint64_t magnitude_bits, int d,
                                     FixedPointDigits& result) {
  const double magnitude = std::bit_cast<double>(magnitude_bits);
  const Scaled scaled = scale(extended::from_double(magnitude), magnitude);
  const std::int64_t g = digit_budget(scaled, d);
  if (kShortCut && g <= 16) return cut_two_chunks(scaled, g, d, result);
  Generated generated;
  generate_digits(scaled, g, generated);
  return cut_at_fraction_digit(generated, d, result);
}

// The whole conversion, with or without the short cuts.
template <bool kShortCut>
FixedPointDigits convert_fixed(double x, int d) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // One result object for every return, so the compiler builds it in place.
  FixedPointDigits result;
  result.negative = (bits & kSignBit) != 0;

  // The sign is the sign bit's, whatever the class; a NaN or an infinity
  // has no digits, and a zero (either sign) is the zero result.
  const std::uint64_t magnitude_bits = bits & ~kSignBit;
  if (magnitude_bits >= kInfinityBits) {
    result.kind = magnitude_bits == kInfinityBits ? FixedClass::infinity : FixedClass::not_a_number;
    return result;
  }
  if (magnitude_bits != 0) {
#if RECORDIO_NATIVE_WIDE
    bool is_zero = false;
    if (kShortCut && integer_chunks(magnitude_bits, d, result, is_zero)) {
      if (!is_zero) return result;
      result = FixedPointDigits{};
      return result;
    }
#endif
    if (scaled_digits<kShortCut>(magnitude_bits, d, result)) return result;
  }
  result = FixedPointDigits{};  // the zero result, without sign
  return result;
}

}  // namespace

FixedPointDigits fixed_point_digits(double x, int d) { return convert_fixed<true>(x, d); }

// The digits integer_chunks cuts, left as the integer they spell: the
// last of them stands at 10^-d, since at least two digits below it are
// made (the budget is d + n + 10 digits, the chunks' last at 10^(n-8)).
FixedPointUnits fixed_point_units(double x, int d) {
#if RECORDIO_NATIVE_WIDE
  const std::uint64_t magnitude_bits = std::bit_cast<std::uint64_t>(x) & ~kSignBit;
  if (magnitude_bits >= kInfinityBits) return {};
  if (magnitude_bits == 0) return {true, 0};
  const Chunks chunks = integer_chunk_digits(magnitude_bits, d);
  if (!chunks.taken) return {};
  const std::int64_t below = -std::int64_t{d} - (std::int64_t{chunks.n} + 8 - chunks.length);
  assert(below >= 2);
  return {true, below <= 19 ? cut_off_digits(chunks.digits, static_cast<int>(below)) : 0};
#else
  static_cast<void>(x);
  static_cast<void>(d);
  return {};
#endif
}

FixedPointDigits detail::fixed_point_digits_stepwise(double x, int d) {
  return convert_fixed<false>(x, d);
}

}  // namespace recordio
