// Placeholder until the record files land.
#include "recordio/records.h"

namespace recordio {
struct RecordFiles::State {};
RecordFiles::RecordFiles(platform::Platform&) : state_(new State) {}
RecordFiles::~RecordFiles() = default;
int RecordFiles::end_run() { return 0; }
}  // namespace recordio
