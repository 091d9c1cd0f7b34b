/*
 * Turns the outcome of a conversion run into JSON lines and delivers them to standard error,
 * standard output or a file. run_reported drives it: it runs the conversion through a watching
 * platform, sorts the captured console lines into warnings and reports, adds the counts and names,
 * and passes the one summary to write_summaries. That builds the whole text before writing any of
 * it. Delivery has its own status, 0 or 2, which run_reported merges with the conversion's.
 */
#include "summary.h"

#include <algorithm>
#include <array>

#include "recordio/shown_name.h"
#include "utf8.h"
#include "watched_platform.h"

namespace conversion {
namespace {

// sort_lines matches this prefix exactly, the trailing blank included; a warning worded otherwise
// would be filed under reports.
constexpr std::string_view kWarning = "f05toxyz: warning: ";

// Appends text as a quoted JSON string. Each branch must advance i, or the loop would not end.
void add_string(std::string& json, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  json += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '"' || b == '\\') {
      json += '\\';
      json += text[i++];
    } else if (b < 0x20 || b == 0x7F) {
      json += "\\u00";
      json += kHex[b >> 4];
      json += kHex[b & 0xF];
      ++i;
    } else if (b < 0x80) {
      json += text[i++];
    } else if (const std::size_t length = printable_utf8_length(text, i)) {
      json += text.substr(i, length);
      i += length;
    } else {
      // The backslash is itself escaped, so that the line stays valid JSON: byte 0xFF is written
      // as \\xff, which a JSON reader decodes to the four characters \xff.
      json += "\\\\x";
      json += kHex[b >> 4];
      json += kHex[b & 0xF];
      ++i;
    }
  }
  json += '"';
}

void add_strings(std::string& json, const std::vector<std::string>& texts) {
  json += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) json += ',';
    add_string(json, texts[i]);
  }
  json += ']';
}

bool put(platform::Platform& system, platform::Handle handle, std::string_view text) {
  // Comparing the count makes a short write a failure too.
  return system.write(handle, text.data(), text.size()).count == text.size();
}

// The file made anew with these bytes: replaced whole where the system
// can, else cut and written in place. 0, or the system's error.
platform::SystemError write_whole(platform::Platform& system, const char* name,
                                  std::string_view bytes) {
  const platform::Replacement made = system.open_replacement(name);
  if (made.handle != platform::kNoHandle) {
    const platform::Transferred put = system.write(made.handle, bytes.data(), bytes.size());
    const bool whole = put.error == 0 && put.count == bytes.size();
    // Called after a failed write as well, with whole false, so that the handle is finished on
    // both paths. A write error takes precedence over the one from finishing.
    const platform::SystemError finished = system.finish_replacement(made.handle, whole);
    return put.error != 0 ? put.error : finished;
  }
  const platform::Opened opened = system.open(name, platform::Access::write);
  if (opened.error != 0) return opened.error;
  // Cut before writing: a shorter text would otherwise leave the tail of the old contents behind
  // it.
  platform::SystemError error = system.set_length(opened.handle, 0);
  if (error == 0) error = system.write(opened.handle, bytes.data(), bytes.size()).error;
  // Closed even after an error; the earlier error is the one returned.
  const platform::SystemError closed = system.close(opened.handle);
  return error != 0 ? error : closed;
}

std::string traditional_or_redirected(platform::Platform& system, std::string_view traditional) {
  const std::optional<std::string_view> redirected = system.environment(traditional);
  return std::string(redirected ? *redirected : traditional);
}

}  // namespace

// Appends to the summary's lists without clearing them; lines keep their order within each list.
void sort_lines(const std::vector<std::string>& lines, InputSummary& summary) {
  for (const std::string& line : lines) {
    (line.starts_with(kWarning) ? summary.warnings : summary.reports).push_back(line);
  }
}

std::string json_line(const InputSummary& summary) {
  std::string json = "{\"input\":";
  add_string(json, summary.input);
  json += ",\"status\":" + std::to_string(summary.status);
  json += ",\"frames\":" + std::to_string(summary.frames);
  json += ",\"atoms\":" + std::to_string(summary.atoms);
  json += ",\"warnings\":";
  add_strings(json, summary.warnings);
  json += ",\"reports\":";
  add_strings(json, summary.reports);
  json += ",\"output\":";
  if (summary.output) {
    add_string(json, *summary.output);
  } else {
    json += "null";
  }
  json += "}\n";
  return json;
}

int write_summaries(platform::Platform& system, const RunOptions& options,
                    std::span<const InputSummary> summaries) {
  std::string text;
  for (const InputSummary& summary : summaries) text += json_line(summary);
  if (!options.report_file) {
    // A failure here is told by the status alone, since a message would go to the same stream.
    return put(system, system.standard_error(), text) ? 0 : 2;
  }
  if (*options.report_file == "-") {
    const platform::Transferred sent =
        system.write(system.standard_output(), text.data(), text.size());
    if (sent.error == 0 && sent.count == text.size()) return 0;
    // Said on standard error, as a report into a file is.
    say(system, "f05toxyz: cannot write the report to standard output: " +
                    std::string(sent.error != 0 ? system.describe(sent.error) : "short write"));
    return 2;
  }
  const std::string name(*options.report_file);
  const platform::SystemError error = write_whole(system, name.c_str(), text);
  if (error == 0) return 0;
  say(system, "f05toxyz: cannot write the report " + shown(name) + ": " +
                  std::string(system.describe(error)));
  return 2;
}

std::string input_name(platform::Platform& system, const std::optional<std::string_view>& given) {
  if (!given) return traditional_or_redirected(system, "F05");
  return *given == "-" ? "standard input" : std::string(*given);
}

std::string output_name(platform::Platform& system, const std::optional<std::string_view>& given) {
  if (!given) return traditional_or_redirected(system, "F05quelt.xyz");
  return *given == "-" ? "standard output" : std::string(*given);
}

void say(platform::Platform& system, std::string_view text) {
  std::string line(text);
  line += '\n';
  static_cast<void>(put(system, system.standard_error(), line));
}

// Goes through the name piece by piece, each piece telling how many bytes it consumed.
std::string shown(std::string_view name) {
  std::string text;
  for (std::string_view rest = name; !rest.empty();) {
    const recordio::ShownPiece piece(rest);
    text += piece.view();
    rest.remove_prefix(piece.consumed());
  }
  return text;
}

int run_reported(platform::Platform& system, const RunOptions& options) {
  // With the data on standard output, the console is on standard error.
  WatchedPlatform watched(system, options.output != "-");
  RunCounts counts;
  // A copy, because the caller's options are const; its counts pointer refers to the local above,
  // which outlives the run.
  RunOptions one = options;
  one.counts = &counts;
  InputSummary summary;
  summary.input = input_name(system, options.input);
  // Only the conversion goes through watched; the summary is written through system, so it is not
  // among the captured lines.
  summary.status = run_conversion(watched, one);
  summary.frames = counts.frames;
  summary.atoms = counts.atoms;
  sort_lines(watched.lines(), summary);
  // The traditional run (the fixed columns of the first block) keeps what
  // it wrote after a search that found no block; every other run writes
  // nothing unless it converted.
  const bool traditional =
      options.form == OutputForm::fixed_columns && options.blocks == Blocks::first;
  const bool kept = summary.status == 0 || (summary.status == 1 && traditional);
  // frames stays 0 when the run ended before its output was complete. A traditional run that found
  // no block but wrote its count line has status 1 and frames 1, so its output is named.
  if (kept && counts.frames > 0) summary.output = output_name(system, options.output);
  const int written = write_summaries(system, options, {&summary, 1});
  // The worse status wins: a conversion with 1 whose report could not be written gives 2.
  return std::max(summary.status, written);
}

}  // namespace conversion
