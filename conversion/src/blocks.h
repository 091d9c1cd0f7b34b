// The runs that look at every coordinate block of the file: --all, which
// writes each as a frame, and --frame N (--last is --frame -1), which
// converts one of them alone.
#pragma once

#include "platform/platform.h"
#include "stages.h"

namespace conversion {

// From the first block's signature record, where the input stands (first
// marks it): every block read and checked to the end of the data, then the
// output written, or each frame handed to sink when there is one. state
// and block are the run's two atom tables. false: the run has ended or a
// data problem was reported (nothing is written then).
[[nodiscard]] bool convert_frames(platform::Platform& system, recordio::RecordFiles& files,
                                  RunState& state, RunState& block, const RunOptions& options,
                                  recordio::RecordFiles::RecordMark first, FrameSink* sink);

// After a stage that read the atomic numbers ended the run: where a
// malformed one stands, as a hint. false, as the stage gave.
bool hint_of_numbers(RunState& state);

// What was written, frames and atoms, for a caller that asked.
void counted(const RunOptions& options, std::int32_t frames, std::int32_t atoms);

}  // namespace conversion
