#include "conversion/command_line.h"

namespace conversion {

CommandLine parse_command_line(std::span<const char* const> arguments) {
  CommandLine line;
  std::string_view operands[2];
  std::size_t operand_count = 0;
  bool options_ended = false;
  std::string_view all;  // --all as given, for its usage error
  for (const char* text : arguments) {
    const std::string_view argument = text;
    const bool option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!option) {
      if (operand_count == 2) {
        line.request = Request::usage_error;
        line.error = UsageError::too_many_operands;
        line.offending = argument;
        return line;
      }
      operands[operand_count++] = argument;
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
        line.request = Request::usage_error;
        line.error = UsageError::all_and_last;
        line.offending = argument;
        return line;
      }
      line.options.blocks = blocks;
      if (blocks == Blocks::all) all = argument;
    } else if (argument == "--codata") {
      line.options.factor = Factor::codata;
    } else {
      line.request = Request::usage_error;
      line.error = UsageError::unknown_option;
      line.offending = argument;
      return line;
    }
  }
  if (line.options.blocks == Blocks::all && line.options.form != OutputForm::xyz) {
    line.request = Request::usage_error;
    line.error = UsageError::frames_without_xyz;
    line.offending = all;
    return line;
  }
  if (operand_count > 0) line.options.input = operands[0];
  if (operand_count > 1) line.options.output = operands[1];
  return line;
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
  }
  return {};
}

}  // namespace conversion
