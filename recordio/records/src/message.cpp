// The words of diagnostics: the text builder, the words for a failed
// step and for each error number, and the diagnostic line.
#include "message.h"

#include <algorithm>
#include <cstring>

#include "recordio/shown_name.h"

namespace recordio {
namespace {

struct ErrorWords {
  Group group;
  int number;
  std::string_view words;
};

// Looked up by group and number together; a pair with no entry gets the general words of
// error_words. Keep the words short: the longest, 47 bytes, with "*ERR* IO-09 " and ": " takes 61
// of the 80 bytes of kFrame.
constexpr ErrorWords kErrorWords[] = {
    {Group::io, kMalformedField, "malformed numeric field"},
    {Group::io, kChannelFailed, "file operation failed"},
    {Group::io, kWrongItemKind, "item of the wrong kind for its field"},
    {Group::io, kReadAfterEnd, "read after the end of the file without a rewind"},
    {Group::io, kFileNotFound, "file not found"},
    {Group::io, kFieldBeyondRecord, "field beyond the end of the record"},
    {Group::io, kBadKeyword, "keyword value not recognised for the specifier"},
    {Group::io, kActionForbids, "transfer not allowed by the file's action"},
    {Group::io, kIntegerOutOfRange, "integer out of range"},
    {Group::io, kRealOutOfRange, "real number out of range"},
    {Group::mo, kNoMemory, "out of memory"},
    {Group::fm, kLayoutNoField, "the layout has no field for an item"},
};

std::string_view group_letters(Group group) {
  switch (group) {
    case Group::io: return "IO";
    case Group::mo: return "MO";
    case Group::fm: return "FM";
  }
  return "IO";
}

// The error number as two digits, more only if it ever needs them.
void add_number(MessageText& text, int number) {
  char digits[12];
  std::size_t count = 0;
  unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
  // Digits come out lowest first and are reversed at the end: 9 gives "9", then the padding "0",
  // and so "09". The test at the bottom lets 0 yield a digit too, hence "00".
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (count < 2) digits[count++] = '0';
  std::reverse(digits, digits + count);
  text.add({digits, count});
}

}  // namespace

MessageText& MessageText::add(std::string_view text) {
  std::size_t taken = std::min(text.size(), room());
  if (taken == 0) return *this;  // an empty view may have no data pointer at all
  std::memcpy(bytes_.data() + size_, text.data(), taken);
  size_ += taken;
  return *this;
}

namespace {

// The length of name's shown form.
std::size_t shown_length(std::string_view name) {
  std::size_t length = 0;
  while (!name.empty()) {
    const ShownPiece piece(name);
    length += piece.view().size();
    name.remove_prefix(piece.consumed());
  }
  return length;
}

}  // namespace

// Measures the whole shown form first, because whether a piece belongs to the tail depends on the
// total. For a shown form of 100 bytes and a limit of 64, head_room is 30 and tail_room 31, which
// with the 3 dots make 64.
MessageText& MessageText::add_name(std::string_view name, std::size_t limit) {
  constexpr std::string_view kGap = "...";
  limit = std::max(limit, kShortestName);
  const std::size_t total = shown_length(name);
  // Whole, or a head and a tail that fill limit between them.
  const std::size_t head_room = total <= limit ? total : (limit - kGap.size()) / 2;
  const std::size_t tail_room = total <= limit ? 0 : limit - kGap.size() - head_room;
  std::size_t shown = 0;  // the shown length of the pieces passed so far
  bool in_gap = false;
  while (!name.empty()) {
    const ShownPiece piece(name);
    const std::size_t length = piece.view().size();
    // Once a piece has not fitted, in_gap keeps the head closed; otherwise a shorter piece after
    // it could slip in behind the dots.
    const bool in_head = !in_gap && shown + length <= head_room;
    const bool in_tail = total - shown <= tail_room;  // this piece and the rest fit the tail
    if (!in_head && !in_gap) {
      add(kGap);
      in_gap = true;
    }
    if (in_head || in_tail) add(piece.view());
    shown += length;
    name.remove_prefix(piece.consumed());
  }
  return *this;
}

std::string_view step_words(ChannelStep step) {
  switch (step) {
    // The trailing blank belongs to each word: what_failed adds the name straight after it.
    case ChannelStep::opening: return "opening ";
    case ChannelStep::reading: return "reading ";
    case ChannelStep::writing: return "writing ";
    case ChannelStep::positioning: return "positioning ";
    case ChannelStep::cutting: return "cutting ";
    case ChannelStep::closing: return "closing ";
    case ChannelStep::copying: return "copying ";
  }
  return {};
}

std::string_view name_of(const Connection& connection) {
  if (connection.unit == kConsoleUnit && connection.name == nullptr) return "standard output";
  return connection.name != nullptr ? std::string_view(connection.name) : std::string_view();
}

MessageText what_failed(std::string_view step, const Connection& connection, std::string_view why) {
  constexpr std::string_view kColon = ": ";
  MessageText text;
  // The name gives way to the reason.
  const std::size_t used = step.size() + kColon.size() + why.size();
  const std::size_t limit = MessageText::kNameLimit > used ? MessageText::kNameLimit - used : 0;
  text.add(step).add_name(name_of(connection), limit).add(kColon).add(why);
  return text;
}

std::string_view error_words(Group group, int number) {
  for (const ErrorWords& entry : kErrorWords) {
    if (entry.group == group && entry.number == number) return entry.words;
  }
  return "input/output failed";
}

MessageText diagnostic_line(Group group, int number, std::string_view text) {
  constexpr std::string_view kTerminator = "\r\n";
  MessageText line;
  line.add("*ERR* ").add(group_letters(group)).add("-");
  add_number(line, number);
  line.add(" ").add(error_words(group, number));
  if (!text.empty()) line.add(": ");
  // The terminator always fits: the text gives way to it.
  std::size_t room = line.room() - kTerminator.size();
  line.add(text.substr(0, std::min(text.size(), room)));
  line.add(kTerminator);
  return line;
}

}  // namespace recordio
