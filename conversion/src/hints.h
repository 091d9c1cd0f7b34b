// Lines on standard error that say what to do where the console's own
// lines are terse: what an input without a coordinate block looks like,
// where a malformed atomic number stands, which variable redirected a file
// that could not be opened. Each is a line of its own, added to hints
// (LF-ended) for standard error once the run has ended, after every
// console line; the console lines stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "recordio/records.h"

namespace conversion {

// After the first search found no coordinate block in records records:
// "f05toxyz: F05: no coordinate block in its 12 records; it looks like an
// XYZ file, ...". Reads the first records of the input again (rewound;
// the run rewinds before it goes on).
void hint_no_block(recordio::RecordFiles& files, std::int64_t records, std::string& hints);

// After a malformed atomic-number field: the file, the record, the columns
// and what they hold.
void hint_malformed_number(std::string_view file, std::int32_t record, std::uint32_t column,
                           std::string_view field, std::string& hints);

// When a variable named like the file (traditional_name) stands in for it
// and is empty or names a file that is not there, after the open failed.
void hint_redirection(platform::Platform& system, std::string_view traditional_name,
                      std::string& hints);

}  // namespace conversion
