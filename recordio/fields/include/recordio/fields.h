// The fields part of record I/O: records read and written as fields, by
// a layout in the classic shorthand such as "(3D20.10,I5)".
//
//   recordio/layout.h   the notation, a parsed layout and the field plan
//                       READ and WRITE take when they can
//   recordio/decode.h   READ with a layout; the I, A and D decoders
//   recordio/encode.h   WRITE with a layout; the I, A and F editors
//
// Records come from the records part (recordio/records.h), real values
// from the decimal part's conversions (recordio/decimal.h).
#pragma once

#include "recordio/decode.h"
#include "recordio/encode.h"
#include "recordio/layout.h"
