// Memory that cannot be had. The record files get every block of theirs
// with new (std::nothrow); this program replaces those two operators so a
// test can refuse the Nth such allocation, or every one of some size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "harness.h"

namespace {

struct Refusals {
  bool armed = false;
  std::size_t at_least = SIZE_MAX;  // refuse every block of this many bytes or more
  std::uint64_t nth = 0;            // refuse the nth allocation (0: none)
  std::uint64_t seen = 0;
  bool hit = false;  // something was refused
};
Refusals refusals;

bool refuse(std::size_t size) {
  if (!refusals.armed) return false;
  ++refusals.seen;
  bool refused = size >= refusals.at_least || refusals.seen == refusals.nth;
  refusals.hit = refusals.hit || refused;
  return refused;
}

// Refusals last for the life of one of these.
struct RefuseMemory {
  explicit RefuseMemory(std::size_t at_least, std::uint64_t nth = 0) {
    refusals = {true, at_least, nth, 0, false};
  }
  ~RefuseMemory() { refusals = {}; }
  RefuseMemory(const RefuseMemory&) = delete;
  RefuseMemory& operator=(const RefuseMemory&) = delete;
};

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuse(size)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (refuse(size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using recordio::Status;
using recordio_test::Harness;

TEST(Memory, SmallBufferFallbackReadsAndWritesTheSame) {
  Harness h;
  std::string input;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 1500), static_cast<char>('a' + i % 26));
    input += line + (i % 3 == 0 ? "\n" : "\r\n");
    expected += line.substr(0, 1024) + "\r\n";
  }
  input += "last\r";  // a waiting CR at the end of the file
  expected += "last\r\n";
  h.write("F05", input);
  RefuseMemory refuse_blocks(recordio::kBlockSize);
  recordio::Connection* in = h.open_input("F05");
  recordio::Connection* out = h.open_output("out");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    Status status;
    while ((status = h.files.read_line(*in, true)).ok()) {
      if (pass == 1) {
        ASSERT_TRUE(h.files.write_record(*out, h.files.record(*in).stored()).ok());
      }
    }
    ASSERT_EQ(status, Status::end_of_file());
    ASSERT_TRUE(h.files.rewind_unit(5).ok());
  }
  EXPECT_EQ(h.files.end_run(), 0);
  EXPECT_EQ(h.contents("out"), expected);
  EXPECT_GT(h.system.calls(platform::testing::Call::read), input.size() / 128);
}

TEST(Memory, NoBufferAtAllIsIO09OutOfMemory) {
  Harness h;
  h.write("F05", "one\n");
  RefuseMemory refuse_buffers(recordio::kConsoleBufferSize);
  EXPECT_TRUE(h.files.open_unit(5, h.path("F05"), recordio::OpenStatus::old).ended());
  std::string console = h.console();
  EXPECT_TRUE(console.starts_with("*ERR* IO-09 ")) << console;
  EXPECT_NE(console.find("out of memory"), std::string::npos) << console;
  EXPECT_TRUE(h.system.open_handles().empty());
}

// The Nth allocation of a run fails, for N = 1, 2, ... until none does:
// each gives MO-02 (a connection, a name, a record buffer) or IO-09 (a
// channel), never a crash, and nothing is left open.
TEST(Memory, EveryAllocationRefusedInTurn) {
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE("refused allocation " + std::to_string(nth));
    Harness h;
    h.write("F05", "one\ntwo\n");
    bool completed = false;
    bool refused = false;
    {
      RefuseMemory refuse_one(SIZE_MAX, nth);
      auto scenario = [&] {
        recordio::Connection* in = h.open_input("F05");
        recordio::Connection* out = h.open_output("out");
        if (in == nullptr || out == nullptr) return false;
        if (!h.files.read_line(*in, false).ok()) return false;
        if (!h.files.write_record(*out, h.files.record(*in).stored()).ok()) return false;
        recordio::Connection* console = h.files.console().output();
        return console != nullptr && h.files.write_record(*console, "done").ok();
      };
      completed = scenario();
      refused = refusals.hit;
    }
    int status = h.files.end_run();
    std::string console = h.console();
    EXPECT_TRUE(h.system.open_handles().empty());
    if (completed) {  // with no refusal, or one the small buffer made up for
      EXPECT_EQ(status, 0);
      EXPECT_EQ(console, "done\r\n");
      EXPECT_EQ(h.contents("out"), "one\r\n");
      if (!refused) {
        EXPECT_GT(nth, 10u);
        break;
      }
      continue;
    }
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(console.starts_with("*ERR* MO-02 ") || console.starts_with("*ERR* IO-09 "))
        << console;
    if (nth == 1) {
      EXPECT_TRUE(console.starts_with("*ERR* MO-02 ")) << "the connection record";
    }
    ASSERT_LT(nth, 100u) << "runaway";
  }
}

}  // namespace
