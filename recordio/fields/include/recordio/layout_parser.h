// The parser of the layout notation (see layout.h, which includes this
// header at its end): constexpr, so that a layout written as a constant
// is checked when the program is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recordio/layout.h"

namespace recordio::detail {

// Deliberately not constexpr: reached while a constant is being evaluated,
// it stops the build, and the compiler's message names it.
inline void layout_text_is_malformed() {}

class LayoutParser {
 public:
  constexpr explicit LayoutParser(std::string_view text) : text_(text) {}

  constexpr FieldLayout parse() {
    std::size_t first = 0;
    std::size_t last = text_.size();
    strip_outer_parentheses(first, last);
    pos_ = first;
    end_ = last;
    push(LayoutElement{ElementKind::group, 1, 0, 0, 0});
    parse_list();
    if (!failed_ && peek() != kEnd) fail();
    if (failed_) {
      layout_text_is_malformed();
      return FieldLayout{};
    }
    elements_[0].span = static_cast<std::uint8_t>(size_ - 1);
    return FieldLayout(std::span<const LayoutElement>(elements_.data(), size_));
  }

 private:
  static constexpr char kEnd = '\0';
  static constexpr std::uint32_t kMaxCount = 65535;
  static constexpr std::uint32_t kMaxWidth = 255;

  // "(...)" around the whole text, when its closing parenthesis is the
  // last character; otherwise the text is a list as it stands.
  constexpr void strip_outer_parentheses(std::size_t& first, std::size_t& last) const {
    while (first < last && text_[first] == ' ') ++first;
    while (last > first && text_[last - 1] == ' ') --last;
    if (first == last || text_[first] != '(' || text_[last - 1] != ')') return;
    int depth = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (text_[i] == '(') ++depth;
      if (text_[i] == ')' && --depth == 0) {
        if (i == last - 1) {
          ++first;
          --last;
        }
        return;
      }
    }
  }

  // The next character that is not a blank, upper-cased; kEnd at the end.
  constexpr char peek() {
    while (pos_ < end_ && text_[pos_] == ' ') ++pos_;
    if (pos_ >= end_) return kEnd;
    const char c = text_[pos_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }

  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

  constexpr void fail() { failed_ = true; }

  // A run of digits, limit included; fails on none or beyond the limit.
  constexpr std::uint16_t number(std::uint32_t low, std::uint32_t high) {
    if (!is_digit(peek())) {
      fail();
      return 0;
    }
    std::uint32_t value = 0;
    while (is_digit(peek())) {
      if (value <= high) value = value * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      ++pos_;
    }
    if (value < low || value > high) fail();
    return static_cast<std::uint16_t>(value);
  }

  constexpr void push(LayoutElement element) {
    if (size_ == kMaxLayoutElements) {
      fail();
      return;
    }
    elements_[size_++] = element;
  }

  constexpr void parse_list() {
    parse_item();
    while (!failed_ && peek() == ',') {
      ++pos_;
      parse_item();
    }
  }

  constexpr void parse_item() {
    std::uint16_t count = 1;
    const bool counted = is_digit(peek());
    if (counted) count = number(1, kMaxCount);
    if (failed_) return;
    const char letter = peek();
    if (letter != kEnd) ++pos_;
    switch (letter) {
      case 'X':
        if (!counted) fail();
        push(LayoutElement{ElementKind::skip, 1, count, 0, 0});
        break;
      case 'A':
        push(LayoutElement{ElementKind::character, count,
                           is_digit(peek()) ? number(1, kMaxWidth) : std::uint16_t{0}, 0, 0});
        break;
      case 'I': push(LayoutElement{ElementKind::integer, count, number(1, kMaxWidth), 0, 0}); break;
      case 'D':
      case 'F': parse_real(letter == 'D' ? ElementKind::real_d : ElementKind::real_f, count); break;
      case '(': parse_group(count); break;
      default: fail();
    }
  }

  constexpr void parse_real(ElementKind kind, std::uint16_t count) {
    const std::uint16_t width = number(1, kMaxWidth);
    if (peek() != '.') {
      fail();
      return;
    }
    ++pos_;
    const std::uint16_t digits = number(0, kMaxWidth);
    push(LayoutElement{kind, count, width, digits, 0});
  }

  constexpr void parse_group(std::uint16_t count) {
    const std::size_t index = size_;
    push(LayoutElement{ElementKind::group, count, 0, 0, 0});
    if (failed_) return;
    parse_list();
    if (failed_) return;
    if (peek() != ')') {
      fail();
      return;
    }
    ++pos_;
    elements_[index].span = static_cast<std::uint8_t>(size_ - index - 1);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
  std::array<LayoutElement, kMaxLayoutElements> elements_{};
  std::size_t size_ = 0;
};

}  // namespace recordio::detail

namespace recordio {

constexpr FieldLayout parse_layout(std::string_view text) {
  return detail::LayoutParser(text).parse();
}

}  // namespace recordio
