// The real and integer field scans checked against plain reference scans
// written from the rules character by character, over random fields
// (fixed seed, so a failure can be replayed). The fields are also cut
// from records that stop short of them, through the blank padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "recordio/decimal.h"
#include "recordio/decode.h"

namespace {

struct Reference;
Reference failure(int error);

struct Reference {
  int error = 0;
  std::string digits;         // at most 20, from the first non-zero digit
  std::int64_t position = 0;  // point position
  bool negative = false;
  bool q = false;
};

Reference failure(int error) {
  Reference r;
  r.error = error;
  return r;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The integer rules on a whole text; magnitude compared as a digit string
// so that no arithmetic can overflow.
Reference reference_integer(std::string_view text, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool sign = false;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    sign = true;
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  for (; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (!digit(text[i])) return failure(7);
    digits += text[i];
  }
  if (sign && digits.empty()) return failure(7);
  const std::size_t first = digits.find_first_not_of('0');
  const std::string magnitude = first == std::string::npos ? "0" : digits.substr(first);
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (magnitude.size() > limit.size() || (magnitude.size() == limit.size() && magnitude > limit)) {
    return failure(37);
  }
  value = std::stoll(magnitude) * (negative ? -1 : 1);
  return {};
}

Reference reference_real(std::string_view f, std::int64_t d) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  Reference r;
  bool marked = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) {
    r.negative = f[i] == '-';
    marked = true;
    ++i;
  }
  std::string m;
  std::size_t characters = 0;
  auto run = [&] {
    for (; i < f.size() && (digit(f[i]) || f[i] == ' '); ++i, ++characters) {
      if (f[i] != ' ') m += f[i];
    }
  };
  run();
  const auto integer_digits = static_cast<std::int64_t>(m.size());
  const bool point = i < f.size() && f[i] == '.';
  if (point) {
    marked = true;
    ++i;
    run();
  }
  std::int64_t x = 0;
  if (i < f.size()) {
    const char c = f[i];
    if (std::string_view("EeDdQq+-").find(c) == std::string_view::npos) return failure(7);
    marked = true;
    r.q = c == 'Q' || c == 'q';
    if (c != '-' && ++i == f.size()) return failure(7);
    if (reference_integer(f.substr(i), x).error != 0) return failure(7);
  }
  if (marked && characters == 0) return failure(7);
  const std::size_t z = m.find_first_not_of('0');
  if (z == std::string::npos) return {};
  const std::int64_t p = point ? integer_digits : static_cast<std::int64_t>(m.size()) - d;
  r.position = p - static_cast<std::int64_t>(z) + x;
  if (r.position < INT32_MIN || r.position > INT32_MAX) return failure(38);
  r.digits = m.substr(z, 20);
  return r;
}

// Mostly digits, so that long runs meet the 20-digit limit; some blanks
// and every character the scan treats specially.
std::string random_field(std::mt19937_64& random) {
  static constexpr std::string_view kOthers = "  .+-DdEeQqx,\t";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<std::size_t> other(0, kOthers.size() - 1);
  std::string field(static_cast<std::size_t>(length(random)), ' ');
  for (char& c : field) {
    const int p = pick(random);
    c = p < 75 ? static_cast<char>('0' + p % 10) : p < 90 ? ' ' : kOthers[other(random)];
  }
  return field;
}

// Fields shaped like the numbers a file holds, "  -0.1234567890D+01" and
// its neighbours: blanks, a sign, digit runs around a point, an exponent
// letter, sign and 0 to 3 digits, now and then a blank or a stray byte
// inside. These reach the scan's shortcuts (runs of blanks and digits,
// the two-digit exponent) far more often than uniform random bytes.
std::string random_number_field(std::mt19937_64& random) {
  std::uniform_int_distribution<int> count(0, 12);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  static constexpr std::string_view kLetters = "DdEeQq+-";
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  auto digits = [&](int n) {
    std::string run;
    for (int i = 0; i < n; ++i) run += static_cast<char>('0' + digit(random));
    return run;
  };
  std::string field(static_cast<std::size_t>(count(random)), ' ');
  if (pick(random) < 50) field += pick(random) < 70 ? '-' : '+';
  field += digits(count(random));
  if (pick(random) < 85) field += '.';
  field += digits(count(random) + count(random));
  if (pick(random) < 80) {
    field += kLetters[letter(random)];
    if (pick(random) < 80) field += pick(random) < 50 ? '-' : '+';
    field += digits(pick(random) % 4);
  }
  if (pick(random) < 15) field += std::string(static_cast<std::size_t>(count(random)), ' ');
  if (!field.empty() && pick(random) < 10) {
    std::uniform_int_distribution<std::size_t> at(0, field.size() - 1);
    field[at(random)] = pick(random) < 50 ? ' ' : 'x';
  }
  return field;
}

// A record holding the field from column 1 but none of its trailing
// blanks: the padding must give them back.
std::string stored_part(const std::string& field) {
  const std::size_t last = field.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : field.substr(0, last + 1);
}

// The normalised form of a real field against the plain reference scan;
// a zero mantissa carries no sign.
void match_reference(const std::string& field, std::uint32_t d) {
  const Reference want = reference_real(field, d);
  const recordio::Decoded<recordio::DecimalForm> got = recordio::normalize_real_field(field, d);
  ASSERT_EQ(got.error, want.error) << '"' << field << "\" d=" << d;
  if (want.error != 0) return;
  ASSERT_EQ(std::string(got.value.digits.data(), got.value.digit_count), want.digits)
      << '"' << field << "\" d=" << d;
  ASSERT_EQ(got.value.negative, want.negative && !want.digits.empty()) << '"' << field << '"';
  if (want.digits.empty()) return;
  ASSERT_EQ(got.value.point_position, want.position) << '"' << field << "\" d=" << d;
  ASSERT_EQ(got.value.q_exponent, want.q) << '"' << field << '"';
}

TEST(ReferenceScan, RealFieldsMatchReference) {
  std::mt19937_64 random(0x5EED2026);
  std::uniform_int_distribution<std::uint32_t> implied(0, 12);
  for (int n = 0; n < 200000; ++n) {
    const std::string field = random_field(random);
    const std::uint32_t d = implied(random);
    match_reference(field, d);
    if (::testing::Test::HasFatalFailure()) return;
    if (reference_real(field, d).error != 0) continue;

    // The same field cut from a short record.
    const std::string record = stored_part(field);
    const recordio::RecordView view(record.data(), static_cast<std::uint32_t>(record.size()));
    const auto decoded =
        recordio::decode_real_field(view, 1, static_cast<std::uint32_t>(field.size()), d);
    // The conversion may still find the value out of range; nothing else fails.
    if (decoded.error != 38) {
      ASSERT_EQ(decoded.error, 0) << '"' << field << '"';
    }
  }
}

TEST(ReferenceScan, NumberShapedFieldsMatchReference) {
  std::mt19937_64 random(0xF05D2026);
  std::uniform_int_distribution<std::uint32_t> implied(0, 12);
  for (int n = 0; n < 200000; ++n) {
    const std::string field = random_number_field(random);
    const std::uint32_t d = implied(random);
    match_reference(field, d);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Fields in and around the shape a coordinate file writes, right-
// justified in 6 to 34 columns: a sign or none, digits with a point
// among them (runs of zeros and 19 to 22 digits included), a letter, a
// sign and two digits; now and then one byte off the shape.
std::string random_coordinate_field(std::mt19937_64& random) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string mantissa;
  const int length = pick(random) < 20 ? 18 + pick(random) % 5 : 1 + pick(random) % 14;
  for (int i = 0; i < length; ++i) {
    mantissa += pick(random) < 30 ? '0' : static_cast<char>('0' + digit(random));
  }
  if (pick(random) < 90) {
    mantissa.insert(static_cast<std::size_t>(pick(random)) % (mantissa.size() + 1), 1, '.');
  }
  std::string body = (pick(random) < 50 ? "-" : pick(random) < 20 ? "+" : "") + mantissa;
  static constexpr std::string_view kLetters = "DdEeQ";
  body += kLetters[static_cast<std::size_t>(pick(random)) % kLetters.size()];
  body += pick(random) < 50 ? '-' : '+';
  body += static_cast<char>('0' + digit(random));
  body += static_cast<char>('0' + digit(random));
  if (pick(random) < 10) {
    static constexpr std::string_view kStray = " .x+-D0";
    body[static_cast<std::size_t>(pick(random)) % body.size()] =
        kStray[static_cast<std::size_t>(pick(random)) % kStray.size()];
  }
  const std::size_t width = 6 + static_cast<std::size_t>(pick(random)) % 29;
  if (body.size() > width) return body;
  return std::string(width - body.size(), ' ') + body;
}

TEST(ReferenceScan, CoordinateShapedFieldsMatchReference) {
  std::mt19937_64 random(0xC00D2026);
  std::uniform_int_distribution<std::uint32_t> implied(0, 12);
  for (int n = 0; n < 200000; ++n) {
    const std::string field = random_coordinate_field(random);
    const std::uint32_t d = implied(random);
    match_reference(field, d);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The value a real field decodes to is its form's, converted: the usual
// field is taken straight from its bytes, so hold it against the form.
// Each field is read inside a longer record, after other bytes and before
// a digit that must not join it, and cut from a record that stops short.
void match_form_value(const std::string& field, std::uint32_t d) {
  const recordio::Decoded<recordio::DecimalForm> form = recordio::normalize_real_field(field, d);
  recordio::Decoded<double> want{0.0, form.error};
  if (form.error == 0 && form.value.digit_count != 0) {
    const recordio::DecimalResult converted = recordio::decimal_to_double(form.value);
    want = converted.range_error ? recordio::Decoded<double>{0.0, 38}
                                 : recordio::Decoded<double>{converted.value, 0};
  }
  const auto width = static_cast<std::uint32_t>(field.size());
  const std::string inside = "12345" + field + "7";
  const std::string short_record = stored_part(field);
  const struct {
    std::string_view record;
    std::uint32_t column;
  } cases[] = {{inside, 6}, {short_record, 1}};
  for (const auto& c : cases) {
    const recordio::RecordView view(c.record.data(), static_cast<std::uint32_t>(c.record.size()));
    const recordio::Decoded<double> got = recordio::decode_real_field(view, c.column, width, d);
    ASSERT_EQ(got.error, want.error) << '"' << field << "\" column " << c.column;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(want.value))
        << '"' << field << "\" column " << c.column;
  }
}

TEST(ReferenceScan, CoordinateShapedFieldsDecodeToTheirFormsValue) {
  std::mt19937_64 random(0xDEC0D26);
  std::uniform_int_distribution<std::uint32_t> implied(0, 12);
  for (int n = 0; n < 200000; ++n) {
    match_form_value(random_coordinate_field(random), implied(random));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ReferenceScan, DecodedValuesAtTheEdgesOfTheShortRoute) {
  const std::string fields[] = {
      "  0.1234567890D+01",
      " -0.2345678901D+01",
      "  0.3456789012D-01",  // the usual three
      "  0.0000000000D+00",
      " -0.0000000000D+00",
      "  -.0D-99",  // zeros carry no sign
      " 1234567890123456789.D+00",
      " 12345678901234567890.D+00",  // 19 and 20 digits
      " 00000000001234567890.D+00",
      " .1234567890123456789D+09",  // leading zeros; n = -10
      " .1234567890123456789D+10",
      " 1.D+09",
      " 1.D+10",  // n = -9, 9, 10
      " 1.D-27",
      " 1.D-28",
      " 10.D-28",
      " 9999999999999999999.D+09",  // the shift's lower edge
      " 1.5e+01",
      " +1.5E-01",
      " 1.5d+01",
      "12345678.D+01",
      "1.23456D+99",
  };
  for (const std::string& field : fields) {
    for (std::uint32_t d : {0u, 10u}) {
      match_form_value(field, d);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(ReferenceScan, IntegerFieldsMatchReference) {
  std::mt19937_64 random(0x1D2026);
  for (int n = 0; n < 200000; ++n) {
    // Half of them shaped like integer fields: blanks, a sign, digits.
    std::string field = random_field(random);
    if (n % 2 == 1) {
      field = std::string(static_cast<std::size_t>(n % 11), ' ') + (n % 3 == 0 ? "-" : "") +
              field.substr(0, field.find_first_not_of("0123456789"));
    }
    field.resize(std::min<std::size_t>(field.size(), 14));
    std::int64_t value = 0;
    const Reference want = reference_integer(field, value);
    const std::string record = stored_part(field);
    const recordio::RecordView view(record.data(), static_cast<std::uint32_t>(record.size()));
    const auto got = recordio::decode_int_field(view, 1, static_cast<std::uint32_t>(field.size()));
    ASSERT_EQ(got.error, want.error) << '"' << field << '"';
    if (want.error == 0) {
      ASSERT_EQ(got.value, value) << '"' << field << '"';
    }
  }
}

}  // namespace
