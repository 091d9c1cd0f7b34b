// The warnings on standard error, for a file that looks wrong but gives a
// result, and the note after a data problem that says what would give
// one. None follows a data problem: a warning is for a run that would
// otherwise say nothing.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "stages.h"

namespace conversion {

// The block's tags are not 1, 2, ..., n in order. record: where the block
// was found; frame: named unless 0 or 1.
void warn_of_tags(platform::Platform& system, recordio::RecordFiles& files, const RunState& block,
                  std::int32_t record, std::int32_t frame);

// The atomic-number record (counted from the file's first) holds numbers
// beyond the block's atoms; nothing when record is 0.
void warn_of_numbers(platform::Platform& system, recordio::RecordFiles& files,
                     const RunState& state, std::int32_t record);

// A block that is not whole and is not the one converted.
void warn_of_block(platform::Platform& system, recordio::RecordFiles& files, BlockEnd end,
                   std::int32_t frame, std::int32_t record);

// After the block asked for could not be converted: the last whole block
// and the option that converts it; nothing when no block is whole.
void note_last_whole(platform::Platform& system, std::int32_t frame);

}  // namespace conversion
