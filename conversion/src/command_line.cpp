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
  // from_chars takes no leading blank and no plus sign, and gives an error for a number beyond 32
  // bits instead of wrapping it.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end refuses trailing text: "12x" parses as 12 but stops at the x, so it
  // gives nothing, while "-3" is read to its end and gives -3.
  if (text.empty() || error != std::errc{} || stop != end || value == 0) return std::nullopt;
  return value;
}

// "json" or "json:FILE".
bool read_report(std::string_view value, RunOptions& options) {
  constexpr std::string_view kJson = "json";
  if (value == kJson) {
    options.report = Report::json;
    // Without the reset, "--report json:a --report json" would still name the file a.
    options.report_file.reset();  // the last --report counts
    return true;
  }
  // The size test asks for at least one character after the colon, so "json:" alone is refused,
  // and it also keeps the index of the colon within the text.
  if (value.size() > kJson.size() + 1 && value.starts_with(kJson) && value[kJson.size()] == ':') {
    options.report = Report::json;
    options.report_file = value.substr(kJson.size() + 1);
    return true;
  }
  return false;
}

// The reading of one command line: the choices so far, and the first
// usage error, which ends it. Every operand is also added to operands when
// that is given.
class Reader {
 public:
  Reader(std::span<const char* const> arguments, std::vector<std::string_view>* operands)
      : arguments_(arguments), every_operand_(operands) {}

  // Takes the arguments one by one, then makes the checks that need the whole line. Those wait for
  // the end because options may come in any order: "--all --xyz" is as good as "--xyz --all".
  CommandLine read() {
    // The first request other than convert ends the loop, so whatever follows --help, --version or
    // an error is not looked at. The index moves on before take runs, because an option may
    // consume the next argument as its value.
    for (next_ = 0; next_ < arguments_.size() && line_.request == Request::convert;) {
      take(arguments_[next_++]);
    }
    if (line_.request != Request::convert) return line_;
    if (line_.options.blocks == Blocks::all && line_.options.form != OutputForm::xyz) {
      return refuse(UsageError::frames_without_xyz, chooser_);
    }
    // Names the second input as the offending one: "-o out a b" without --xyz reports b.
    if (line_.many && operand_count_ > 1 && line_.options.form != OutputForm::xyz) {
      return refuse(UsageError::fixed_many_inputs, operands_[1]);
    }
    // Without -o the operands are input and output in that order; with it they are all inputs, and
    // only the first is put into the options here. operands_of gives the full list.
    if (operand_count_ > 0) line_.options.input = operands_[0];
    if (operand_count_ > 1 && !line_.many) line_.options.output = operands_[1];
    return line_;
  }

 private:
  void take(std::string_view argument) {
    // A lone "-" is too short to be an option and counts as an operand, as does everything after
    // "--".
    const bool option = !options_ended_ && argument.size() > 1 && argument[0] == '-';
    if (!option) {
      // A third name is accepted only once -o has been read. In "a b -o out c" the name b, taken
      // before -o, ends up as an input.
      if (operand_count_ == 2 && !line_.many)
        return static_cast<void>(refuse(UsageError::too_many_operands, argument));
      // Only two names are stored, but the count goes on, so read can still tell that there are
      // several.
      if (operand_count_ < 2) operands_[operand_count_] = argument;
      ++operand_count_;
      if (every_operand_ != nullptr) every_operand_->push_back(argument);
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
      // The value is taken whatever it looks like, which lets "--frame -1" work; "--frame --all"
      // is then refused as a bad number, not as a missing one.
      if (!value_of(argument, "--frame", value))
        return static_cast<void>(refuse(UsageError::frame_missing, argument));
      const std::optional<std::int32_t> frame = frame_number(value);
      if (!frame) return static_cast<void>(refuse(UsageError::bad_frame, value));
      choose(argument, Blocks::one, *frame);
    } else if (argument == "--keep-going") {
      line_.options.keep_going = true;
    } else if (argument == "-o" || argument == "--output" || argument.starts_with("--output=")) {
      std::string_view value;
      // "-o" is shorter than the name passed here, so its value can only be the next argument;
      // "-oFILE" is an unknown option.
      if (!value_of(argument, "--output", value))
        return static_cast<void>(refuse(UsageError::missing_value, argument));
      if (line_.many) return static_cast<void>(refuse(UsageError::output_twice, argument));
      line_.many = true;
      line_.options.output = value;
    } else if (argument == "--report" || argument.starts_with("--report=")) {
      std::string_view value;
      if (!value_of(argument, "--report", value))
        return static_cast<void>(refuse(UsageError::missing_value, argument));
      if (!read_report(value, line_.options))
        return static_cast<void>(refuse(UsageError::unknown_report, value));
    } else {
      refuse(UsageError::unknown_option, argument);
    }
  }

  // The value of an option that takes one: the text after '=' in
  // "--output=FILE", else the next argument. false: there is none.
  bool value_of(std::string_view argument, std::string_view name, std::string_view& value) {
    // An empty text after '=' still counts as given: "--frame=" yields an empty value, which
    // frame_number then refuses.
    if (argument.size() > name.size() && argument.starts_with(name) &&
        argument[name.size()] == '=') {
      value = argument.substr(name.size() + 1);
      return true;
    }
    if (next_ == arguments_.size()) return false;
    // Moves the reader's own index, so that read does not take the value as an argument again.
    value = arguments_[next_++];
    return true;
  }

  // --all, --last and --frame choose the blocks; each may be repeated
  // (the last --frame counts), but not given beside another.
  void choose(std::string_view argument, Blocks blocks, std::int32_t frame) {
    const bool frame_option = argument.starts_with("--frame");
    // --last and --frame both store Blocks::one, so only the remembered spelling tells them apart.
    // The prefix is compared because that spelling may be "--frame=2".
    if (!chooser_.empty() && chooser_.starts_with("--frame") != frame_option) {
      refuse(UsageError::frame_and_blocks, argument);
      return;
    }
    // Past the check above, only --all against --last can differ here; a repeated option finds its
    // own value and passes.
    if (line_.options.blocks != Blocks::first && line_.options.blocks != blocks) {
      refuse(UsageError::all_and_last, argument);
      return;
    }
    line_.options.blocks = blocks;
    line_.options.frame = frame;
    chooser_ = argument;
  }

  // Setting the request is what stops the loop in read. The copy returned serves read's own
  // checks; take and choose drop it, since line_ already holds the error.
  CommandLine refuse(UsageError error, std::string_view offending) {
    line_.request = Request::usage_error;
    line_.error = error;
    line_.offending = offending;
    return line_;
  }

  std::span<const char* const> arguments_;
  // Null when the caller wants no list; otherwise owned by the caller.
  std::vector<std::string_view>* every_operand_;
  // The next argument not yet consumed, advanced by read and by value_of.
  std::size_t next_ = 0;
  CommandLine line_;
  std::string_view operands_[2];
  std::size_t operand_count_ = 0;
  bool options_ended_ = false;
  std::string_view chooser_;  // the option that chose the blocks, as given
};

}  // namespace

CommandLine parse_command_line(std::span<const char* const> arguments) {
  return Reader(arguments, nullptr).read();
}

// The views refer to the characters of the arguments, which must outlive the list.
std::vector<std::string_view> operands_of(std::span<const char* const> arguments) {
  std::vector<std::string_view> operands;
  // The same reading as parse_command_line, so both agree on what is an operand and what is an
  // option's value. If it stops early, the list holds the operands accepted until then, without a
  // refused third one.
  static_cast<void>(Reader(arguments, &operands).read());
  return operands;
}

// The words end in a space, ready for the offending text to follow; none gives an empty view.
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
    case UsageError::missing_value: return "f05toxyz: a value must follow ";
    case UsageError::output_twice: return "f05toxyz: one output only, -o again at ";
    case UsageError::fixed_many_inputs:
      return "f05toxyz: the fixed columns take one input, give --xyz for several; the second is ";
    case UsageError::unknown_report: return "f05toxyz: --report takes json or json:FILE, not ";
  }
  return {};
}

}  // namespace conversion
