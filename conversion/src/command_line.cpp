// The command line read left to right into the run's options, or into the
// answer or usage error it asks for.
#include "conversion/command_line.h"

#include <charconv>
#include <optional>

namespace conversion {
namespace {

// A frame number: an optional minus and decimal digits, not 0, within 32
// bits. Nothing for anything else.
std::optional<std::int32_t> frame_number(std::string_view text) {
  std::int32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value == 0) return std::nullopt;
  return value;
}

// The reading of one command line: the choices so far, and the first
// usage error, which ends it.
class Reader {
 public:
  explicit Reader(std::span<const char* const> arguments) : arguments_(arguments) {}

  CommandLine read() {
    for (next_ = 0; next_ < arguments_.size() && line_.request == Request::convert;) {
      take(arguments_[next_++]);
    }
    if (line_.request != Request::convert) return line_;
    if (line_.options.blocks == Blocks::all && line_.options.form != OutputForm::xyz) {
      return refuse(UsageError::frames_without_xyz, chooser_);
    }
    if (operand_count_ > 0) line_.options.input = operands_[0];
    if (operand_count_ > 1) line_.options.output = operands_[1];
    return line_;
  }

 private:
  void take(std::string_view argument) {
    const bool option = !options_ended_ && argument.size() > 1 && argument[0] == '-';
    if (!option) {
      if (operand_count_ == 2)
        return static_cast<void>(refuse(UsageError::too_many_operands, argument));
      operands_[operand_count_++] = argument;
    } else if (argument == "--") {
      options_ended_ = true;
    } else if (argument == "--help" || argument == "-h") {
      line_.request = Request::help;
    } else if (argument == "--version") {
      line_.request = Request::version;
    } else if (argument == "--xyz") {
      line_.options.form = OutputForm::xyz;
    } else if (argument == "--codata") {
      line_.options.factor = Factor::codata;
    } else if (argument == "--all") {
      choose(argument, Blocks::all, 0);
    } else if (argument == "--last") {
      choose(argument, Blocks::one, -1);
    } else if (argument == "--frame" || argument.starts_with("--frame=")) {
      std::string_view value;
      if (argument == "--frame") {
        if (next_ == arguments_.size())
          return static_cast<void>(refuse(UsageError::frame_missing, argument));
        value = arguments_[next_++];
      } else {
        value = argument.substr(std::string_view("--frame=").size());
      }
      const std::optional<std::int32_t> frame = frame_number(value);
      if (!frame) return static_cast<void>(refuse(UsageError::bad_frame, value));
      choose(argument, Blocks::one, *frame);
    } else {
      refuse(UsageError::unknown_option, argument);
    }
  }

  // --all, --last and --frame choose the blocks; each may be repeated
  // (the last --frame counts), but not given beside another.
  void choose(std::string_view argument, Blocks blocks, std::int32_t frame) {
    const bool frame_option = argument.starts_with("--frame");
    if (!chooser_.empty() && chooser_.starts_with("--frame") != frame_option) {
      refuse(UsageError::frame_and_blocks, argument);
      return;
    }
    if (line_.options.blocks != Blocks::first && line_.options.blocks != blocks) {
      refuse(UsageError::all_and_last, argument);
      return;
    }
    line_.options.blocks = blocks;
    line_.options.frame = frame;
    chooser_ = argument;
  }

  CommandLine refuse(UsageError error, std::string_view offending) {
    line_.request = Request::usage_error;
    line_.error = error;
    line_.offending = offending;
    return line_;
  }

  std::span<const char* const> arguments_;
  std::size_t next_ = 0;
  CommandLine line_;
  std::string_view operands_[2];
  std::size_t operand_count_ = 0;
  bool options_ended_ = false;
  std::string_view chooser_;  // the option that chose the blocks, as given
};

}  // namespace

CommandLine parse_command_line(std::span<const char* const> arguments) {
  return Reader(arguments).read();
}

std::string_view usage_error_words(UsageError error) {
  switch (error) {
    case UsageError::none: return {};
    case UsageError::unknown_option: return "f05toxyz: unknown option ";
    case UsageError::too_many_operands: return "f05toxyz: more than two file names, the third is ";
    case UsageError::frames_without_xyz:
      return "f05toxyz: the fixed columns have no frames, give --xyz with ";
    case UsageError::all_and_last:
      return "f05toxyz: --all and --last exclude each other, the second is ";
    case UsageError::frame_and_blocks:
      return "f05toxyz: --frame excludes --all and --last, the second is ";
    case UsageError::frame_missing:
      return "f05toxyz: a frame number (1 the first, -1 the last) must follow ";
    case UsageError::bad_frame:
      return "f05toxyz: not a frame number (1 the first, -1 the last, never 0): ";
  }
  return {};
}

}  // namespace conversion
