// The reading of a channel: the file opened for it when first read, the
// output written out before it, and the rewind; the lines themselves come
// from the line reader (line_reader.cpp).
#include "channel.h"

namespace recordio {

bool FileChannel::open_for_reading() {
  platform::Opened opened = block_.system().open(name_, platform::Access::read);
  if (opened.error != 0) return fail(ChannelCondition::refused, ChannelStep::opening, opened.error);
  (void)block_.exchange_handle(opened.handle);  // there was none
  return true;
}

LineReader::Line FileChannel::read_line(char* out, std::uint32_t limit) {
  using LineEnd = LineReader::LineEnd;
  LineReader::Line line;
  if (take_whole_line(limit, line)) return line;
  if (writer_.dirty() && !writer_.flush()) return {LineEnd::failed, out, 0};
  // The file is opened at the first read that needs its bytes.
  if (block_.handle() == platform::kNoHandle && !open_for_reading())
    return {LineEnd::failed, out, 0};
  line = reader_.gather_line(out, limit);
  if (line.end == LineEnd::failed) fail_reading(ChannelStep::reading);
  return line;
}

bool FileChannel::rewind(bool cut_mark) {
  if (!to_start()) return false;
  writer_.set_cut_mark(cut_mark);
  return true;
}

bool FileChannel::to_start() {
  writer_.rewound();
  if (reader_.rewind_in_buffer()) return true;
  if (block_.handle() == platform::kNoHandle) return true;  // not opened yet: at its start
  if (!writer_.flush()) return false;
  if (reader_.streaming()) {  // nothing to position: the stream gives what it kept
    if (!reader_.leave_block()) return fail_reading(ChannelStep::reading);
    block_.forget(0);
    return true;
  }
  platform::SystemError error = block_.system().seek(block_.handle(), 0);
  if (error != 0) return fail(ChannelCondition::refused, ChannelStep::positioning, error);
  block_.forget(0);
  return true;
}

LineReader::Skip FileChannel::skip_before_mark(std::uint64_t count) {
  const LineReader::Skip skip = reader_.skip_before_mark(count);
  if (skip == LineReader::Skip::failed) fail_reading(ChannelStep::positioning);
  return skip;
}

}  // namespace recordio
