#include "conversion/command_line.h"

namespace conversion {
namespace {

// The value of an option that takes one: the text after '=' in
// "--output=FILE", else the next argument. false: there is none.
bool option_value(std::span<const char* const> arguments, std::size_t& i, std::string_view prefix,
                  std::string_view& value) {
  const std::string_view argument = arguments[i];
  if (argument.size() > prefix.size() && argument.starts_with(prefix) &&
      argument[prefix.size()] == '=') {
    value = argument.substr(prefix.size() + 1);
    return true;
  }
  if (i + 1 == arguments.size()) return false;
  value = arguments[++i];
  return true;
}

// "json" or "json:FILE".
bool read_report(std::string_view value, RunOptions& options) {
  constexpr std::string_view kJson = "json";
  if (value == kJson) {
    options.report = Report::json;
    return true;
  }
  if (value.size() > kJson.size() + 1 && value.starts_with(kJson) && value[kJson.size()] == ':') {
    options.report = Report::json;
    options.report_file = value.substr(kJson.size() + 1);
    return true;
  }
  return false;
}

CommandLine refused(CommandLine line, UsageError error, std::string_view offending) {
  line.request = Request::usage_error;
  line.error = error;
  line.offending = offending;
  return line;
}

// The one reading of the arguments; take(operand) sees every operand.
template <class Take>
CommandLine read(std::span<const char* const> arguments, Take take) {
  CommandLine line;
  std::size_t operand_count = 0;
  std::string_view operands[2];
  bool options_ended = false;
  std::string_view all;  // --all as given, for its usage error
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!option) {
      if (operand_count == 2 && !line.many)
        return refused(line, UsageError::too_many_operands, argument);
      if (operand_count < 2) operands[operand_count] = argument;
      ++operand_count;
      take(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      line.request = Request::help;
      return line;
    } else if (argument == "--version") {
      line.request = Request::version;
      return line;
    } else if (argument == "--xyz") {
      line.options.form = OutputForm::xyz;
    } else if (argument == "--all" || argument == "--last") {
      const Blocks blocks = argument == "--all" ? Blocks::all : Blocks::last;
      if (line.options.blocks != Blocks::first && line.options.blocks != blocks) {
        return refused(line, UsageError::all_and_last, argument);
      }
      line.options.blocks = blocks;
      if (blocks == Blocks::all) all = argument;
    } else if (argument == "--codata") {
      line.options.factor = Factor::codata;
    } else if (argument == "--keep-going") {
      line.options.keep_going = true;
    } else if (argument == "-o" || argument.starts_with("--output")) {
      if (argument != "-o" && argument != "--output" && !argument.starts_with("--output=")) {
        return refused(line, UsageError::unknown_option, argument);
      }
      std::string_view value;
      if (!option_value(arguments, i, "--output", value))
        return refused(line, UsageError::missing_value, argument);
      if (line.many) return refused(line, UsageError::output_twice, argument);
      line.many = true;
      line.options.output = value;
    } else if (argument == "--report" || argument.starts_with("--report=")) {
      std::string_view value;
      if (!option_value(arguments, i, "--report", value))
        return refused(line, UsageError::missing_value, argument);
      if (!read_report(value, line.options))
        return refused(line, UsageError::unknown_report, value);
    } else {
      return refused(line, UsageError::unknown_option, argument);
    }
  }
  if (line.options.blocks == Blocks::all && line.options.form != OutputForm::xyz) {
    return refused(line, UsageError::frames_without_xyz, all);
  }
  if (line.many && operand_count > 1 && line.options.form != OutputForm::xyz) {
    return refused(line, UsageError::fixed_many_inputs, operands[1]);
  }
  if (operand_count > 0) line.options.input = operands[0];
  if (operand_count > 1 && !line.many) line.options.output = operands[1];
  return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> arguments) {
  return read(arguments, [](std::string_view) {});
}

std::vector<std::string_view> operands_of(std::span<const char* const> arguments) {
  std::vector<std::string_view> operands;
  static_cast<void>(
      read(arguments, [&](std::string_view operand) { operands.push_back(operand); }));
  return operands;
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
    case UsageError::missing_value: return "f05toxyz: a value must follow ";
    case UsageError::output_twice: return "f05toxyz: one output only, -o again at ";
    case UsageError::fixed_many_inputs:
      return "f05toxyz: the fixed columns take one input, give --xyz for several; the second is ";
    case UsageError::unknown_report: return "f05toxyz: --report takes json or json:FILE, not ";
  }
  return {};
}

}  // namespace conversion
