// What went wrong on a channel: the condition, the step it happened in and
// the system's error, left for the caller to turn into an error. Its
// thin channel and its record writer both leave theirs here.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace recordio {

enum class ChannelCondition : std::uint8_t {
  none = 0,
  short_write = 1,     // "disk full"
  invalid_record = 2,  // "invalid record"
  no_memory = 3,       // "out of memory"
  bad_operation = 4,   // "bad operation"
  end_of_file = 5,     // "end of file"
  refused = 7,         // the system's own description
};

// The step a failure happened in, for the wording of its diagnostic.
enum class ChannelStep : std::uint8_t {
  opening,
  reading,
  writing,
  positioning,
  cutting,
  closing,
  copying
};

struct ChannelFault {
  ChannelCondition condition = ChannelCondition::none;
  ChannelStep step = ChannelStep::opening;
  platform::SystemError error = 0;
  // A write, a cut or a positioning failed: a file being replaced keeps
  // the old one.
  bool write_failed = false;

  // Always false, for the caller to return.
  bool fail(ChannelCondition failed, ChannelStep in, platform::SystemError system_error = 0) {
    if (in == ChannelStep::writing || in == ChannelStep::cutting ||
        in == ChannelStep::positioning) {
      write_failed = true;
    }
    condition = failed;
    step = in;
    error = system_error;
    return false;
  }
};

}  // namespace recordio
