#include "recordio/shown_name.h"

namespace recordio {

ShownByte::ShownByte(char byte) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value != 0x7f) {
    bytes_ = {byte};
    size_ = 1;
  } else if (byte == '\t') {
    bytes_ = {'\\', 't'};
    size_ = 2;
  } else if (byte == '\n') {
    bytes_ = {'\\', 'n'};
    size_ = 2;
  } else if (byte == '\r') {
    bytes_ = {'\\', 'r'};
    size_ = 2;
  } else {
    bytes_ = {'\\', 'x', kHexDigits[value >> 4], kHexDigits[value & 15]};
    size_ = 4;
  }
}

}  // namespace recordio
