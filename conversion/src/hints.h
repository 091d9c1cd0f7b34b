// Lines on standard error that say what to do where the console's own
// lines are terse: what an input without a coordinate block looks like,
// where a malformed atomic number stands, which variable redirected a file
// that could not be opened. Each is a line of its own beside the console
// lines, which stay as they are; a line that cannot be written is dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "recordio/records.h"

namespace conversion {

// After the first search found no coordinate block in records records:
// "f05toxyz: F05: no coordinate block in its 12 records; it looks like an
// XYZ file, ...". Reads the first records of the input again (rewound;
// the run rewinds before it goes on).
void hint_no_block(platform::Platform& system, recordio::RecordFiles& files, std::int64_t records);

// After a malformed atomic-number field: the file, the record, the columns
// and what they hold.
void hint_malformed_number(platform::Platform& system, std::string_view file, std::int32_t record,
                           std::uint32_t column, std::string_view field);

// When a variable named like the file (traditional_name) stands in for it
// and is empty or names a file that is not there, after the open failed.
void hint_redirection(platform::Platform& system, std::string_view traditional_name);

}  // namespace conversion
