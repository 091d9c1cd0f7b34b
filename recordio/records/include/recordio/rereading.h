// Rereading: what a later pass reads again of a stream read once, in a
// header of its own so that the stream's store below the public face can
// take it without including that face.
#pragma once

#include <cstdint>

namespace recordio {

// What a later pass reads again of a stream read once
// (RecordFiles::read_once_if_stream): the first head_records records, the
// record each search (find_record) found and, with blocks, every record
// read other than by a search. Passed over by a search and not kept, a
// record is gone: reading on from before it goes on after it.
struct Rereading {
  std::uint64_t head_records = UINT64_MAX;
  bool blocks = true;
};

}  // namespace recordio
