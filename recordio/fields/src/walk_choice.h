// READ and WRITE with a layout take a straight loop over its field plan
// when they can, and the general walk otherwise. These entry points let
// the tests force the general walk and hold the two against each other.
#pragma once

#include <cstdint>
#include <span>

#include "recordio/decode.h"
#include "recordio/encode.h"

namespace recordio::detail {

enum class Walk : std::uint8_t {
  plan_when_possible,  // what read_with_layout and encode_record do
  general,             // the walk of the elements, whatever the layout
};

Status read_with_layout(RecordFiles& files, Connection& connection, const FieldLayout& layout,
                        std::span<const ItemRef> items, bool handles_conditions, Walk walk);

EncodeResult encode_record(const FieldLayout& layout, std::span<const ItemValue> values,
                           RecordSink& sink, Walk walk);

// True when the items or values can be taken straight from the plan: no
// more of them than the fields of the first pass.
inline bool takes_plan(const FieldLayout& layout, std::size_t count, Walk walk) {
  return walk == Walk::plan_when_possible && plan_of(layout).usable &&
         count <= plan_of(layout).size;
}

}  // namespace recordio::detail
