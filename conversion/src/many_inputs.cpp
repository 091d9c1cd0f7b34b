// Many inputs into one output (-o): each input converted alone into a
// temporary file, the good ones gathered in a second one, and the output
// written whole from that at the end, as one replacement.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "conversion/run.h"
#include "recordio/records.h"
#include "stages.h"
#include "summary.h"
#include "watched_platform.h"

namespace conversion {
namespace {

using platform::Handle;

// An input as the run is to open it: a directory stands for the F05 in it;
// none for the traditional F05.
std::optional<std::string> resolved(platform::Platform& system,
                                    std::optional<std::string_view> given) {
  if (!given) return std::nullopt;
  std::string name(*given);
  if (name != "-" && system.attributes(name.c_str()).directory) {
    if (!name.ends_with('/')) name += '/';
    name += "F05";
  }
  return name;
}

// The file a name leads to, when it exists and is no device (a device
// may be both ends).
std::optional<platform::FileIdentity> file_of(platform::Platform& system,
                                              const std::optional<std::string>& name) {
  if (name && *name == "-") {
    const platform::FileState state = system.file_state(system.standard_input());
    if (state.known && state.regular) return state.identity;
    return std::nullopt;
  }
  const std::string path = name ? *name : input_name(system, std::nullopt);
  const platform::Attributes file = system.attributes(path.c_str());
  if (!file.exists || file.character_device || file.directory) return std::nullopt;
  return file.identity;
}

// Every byte of from, from its start, appended to to. false: a read or a
// write failed (error set when the system said why).
bool append(platform::Platform& system, Handle from, Handle to, platform::SystemError& error) {
  static std::array<char, 1 << 16> buffer;
  if ((error = system.seek(from, 0)) != 0) return false;
  for (;;) {
    const platform::Transferred got = system.read(from, buffer.data(), buffer.size());
    if ((error = got.error) != 0) return false;
    if (got.count == 0) return true;
    const platform::Transferred put = system.write(to, buffer.data(), got.count);
    if ((error = put.error) != 0 || put.count != got.count) return false;
  }
}

// The output written from the gathered frames, a record per line, as a
// run writes its output: replaced whole at the end of a good run, an old
// file kept on a diagnostic. Gives the exit status of that writing.
int write_output(platform::Platform& system, const RunOptions& options, Handle gathered) {
  recordio::RecordFiles files(system);
  const std::string_view name = *options.output;
  if (name == "-") files.console().console_to_standard_error();
  const recordio::Status opened =
      name == "-" ? files.open_standard_unit(kOutputUnit, recordio::StandardStream::output)
                  : files.open_unit(kOutputUnit, name, recordio::OpenStatus::unknown,
                                    recordio::Naming::as_given);
  if (opened.ended()) return files.end_run();
  files.set_record_end(kOutputUnit, recordio::RecordEnd::lf);
  recordio::Connection& output = *files.unit_connection(kOutputUnit);
  static std::array<char, 1 << 16> buffer;
  std::string line;  // a record that straddles two reads
  platform::SystemError error = system.seek(gathered, 0);
  while (error == 0) {
    const platform::Transferred got = system.read(gathered, buffer.data(), buffer.size());
    if ((error = got.error) != 0 || got.count == 0) break;
    std::string_view rest(buffer.data(), got.count);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
      line.append(rest.substr(0, end));
      if (files.write_record(output, line).ended()) return files.end_run();
      line.clear();
      rest.remove_prefix(end + 1);
    }
    line.append(rest);
  }
  if (error != 0) {
    // The diagnostic keeps an old output as it was.
    const std::string why =
        "reading the converted frames back: " + std::string(system.describe(error));
    files.console().write_diagnostic(recordio::Group::io, recordio::kChannelFailed, why);
  }
  return files.end_run();
}

}  // namespace

int run_many(platform::Platform& system, const RunOptions& options,
             std::span<const std::string_view> inputs) {
  system.start_io();
  const std::string out(*options.output);
  std::vector<std::optional<std::string>> names;
  for (std::string_view input : inputs) names.push_back(resolved(system, input));
  if (names.empty()) names.emplace_back(std::nullopt);

  // The output is written after every input was read: one that is also an
  // input would be lost.
  if (out != "-") {
    const platform::Attributes target = system.attributes(out.c_str());
    if (target.exists && !target.character_device) {
      for (const auto& name : names) {
        if (file_of(system, name) == target.identity) {
          say(system, "f05toxyz: the output " + shown(out) + " is also the input " +
                          shown(input_name(system, name)) + "; nothing converted");
          return 2;
        }
      }
    }
  }

  const platform::Opened gathered = system.open_temporary();
  if (gathered.error != 0) {
    say(system, "f05toxyz: cannot make a temporary file in " + shown(system.temporary_directory()) +
                    ": " + std::string(system.describe(gathered.error)));
    return 2;
  }

  std::vector<InputSummary> summaries;
  int worst = 0;
  std::size_t failed = 0;
  std::int32_t next_index = 1;
  for (const auto& name : names) {
    WatchedPlatform watched(system, out != "-");
    RunCounts counts;
    RunOptions one = options;
    one.input = name ? std::optional<std::string_view>(*name) : std::nullopt;
    one.output = WatchedPlatform::kCaptured;
    one.first_index = next_index;
    one.counts = &counts;
    one.console_to_standard_error = out == "-";
    one.report = Report::none;
    InputSummary summary;
    summary.input = input_name(system, one.input);
    summary.status = run_conversion(watched, one);
    sort_lines(watched.lines(), summary);
    const Handle piece = watched.take_captured();
    if (summary.status == 0) {
      platform::SystemError error = 0;
      if (piece == platform::kNoHandle || !append(system, piece, gathered.handle, error)) {
        say(system, "f05toxyz: cannot keep the frames of " + shown(summary.input) +
                        " in a temporary file: " +
                        std::string(error != 0 ? system.describe(error) : "short write"));
        summary.status = 2;
      } else {
        summary.frames = counts.frames;
        summary.atoms = counts.atoms;
        next_index += counts.frames;
      }
    }
    if (piece != platform::kNoHandle) static_cast<void>(system.close(piece));
    if (summary.status != 0) {
      ++failed;
      say(system, "f05toxyz: " + shown(summary.input) + ": not converted (status " +
                      std::to_string(summary.status) + ")" +
                      (options.keep_going ? ", left out of " + shown(out) : std::string()));
    }
    worst = std::max(worst, summary.status);
    summaries.push_back(std::move(summary));
  }

  const std::size_t converted = names.size() - failed;
  const bool write = converted > 0 && (failed == 0 || options.keep_going);
  int written = -1;
  if (write) {
    written = write_output(system, options, gathered.handle);
    worst = std::max(worst, written);
  }
  static_cast<void>(system.close(gathered.handle));
  if (written == 0) {
    for (InputSummary& summary : summaries) {
      if (summary.status == 0) summary.output = output_name(system, options.output);
    }
  }
  if (failed > 0 && !write) {
    say(system, "f05toxyz: " + shown(out) + " left as it was: " + std::to_string(failed) + " of " +
                    std::to_string(names.size()) + " inputs not converted");
  } else if (failed > 0 && written == 0) {
    say(system, "f05toxyz: " + shown(out) + ": " + std::to_string(converted) + " of " +
                    std::to_string(names.size()) + " inputs converted, " + std::to_string(failed) +
                    " left out");
  }
  if (options.report == Report::json)
    worst = std::max(worst, write_summaries(system, options, summaries));
  return worst;
}

}  // namespace conversion
