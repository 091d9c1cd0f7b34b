// The words of diagnostics: a fixed-size text builder (no allocation, so a
// diagnostic can still be written when memory has run out), the words for
// a connection's failed step, and the line "*ERR* IO-21 message" with its
// CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "channel.h"
#include "recordio/connection.h"
#include "recordio/status.h"

namespace recordio {

class MessageText {
 public:
  // Appends what fits; a longer text is cut, never overrun.
  MessageText& add(std::string_view text);
  // A file name as it can be shown: its control bytes escaped (\n, \x1b;
  // recordio/shown_name.h). A name whose shown form is longer than limit
  // bytes shows its start, "..." and its end in limit bytes, cut between
  // characters, so that what follows it (the system's reason) still fits.
  MessageText& add_name(std::string_view name, std::size_t limit = kNameLimit);
  std::string_view view() const { return {bytes_.data(), size_}; }
  std::size_t room() const { return bytes_.size() - size_; }

  static constexpr std::size_t kCapacity = 1200;
  // Room for a diagnostic's code, words and line end around its text.
  static constexpr std::size_t kFrame = 80;
  static constexpr std::size_t kNameLimit = kCapacity - kFrame;
  // The least of a name any message shows.
  static constexpr std::size_t kShortestName = 64;

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// "opening ", "reading " and the like: the step a channel failed in.
std::string_view step_words(ChannelStep step);

// The connection's name as diagnostics give it ("standard output" for the
// console unless named otherwise).
std::string_view name_of(const Connection& connection);

// "reading F05: end of file" and the like.
MessageText what_failed(std::string_view step, const Connection& connection, std::string_view why);

// What an error number means, in words ("file not found").
std::string_view error_words(Group group, int number);

// "*ERR* " code " " words [": " text] CR LF. The code is the group's two
// letters, a hyphen and the number as two digits ("IO-09").
MessageText diagnostic_line(Group group, int number, std::string_view text);

}  // namespace recordio
