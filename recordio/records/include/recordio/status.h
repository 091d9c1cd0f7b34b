// The outcome of one record-I/O statement, the conditions it can raise
// and their numbers.
#pragma once

#include <climits>
#include <cstdint>

namespace recordio {

enum class ConditionKind : std::uint8_t { end_of_file, error, fatal };

// The two-letter group of a diagnostic code.
enum class Group : std::uint8_t { io, mo, fm };  // "IO", "MO", "FM"

inline constexpr int kEndOfFile = -1;

// Error numbers of record I/O; a diagnostic shows them as IO-07, IO-09, ...
enum ErrorNumber : int {
  kMalformedField = 7,
  kChannelFailed = 9,
  kWrongItemKind = 10,
  kReadAfterEnd = 16,
  kFileNotFound = 21,
  kFieldBeyondRecord = 27,
  kBadKeyword = 28,
  kActionForbids = 30,
  kIntegerOutOfRange = 37,
  kRealOutOfRange = 38,
};

// Fatal conditions, never handled by a statement.
inline constexpr int kNoMemory = 2;        // MO-02
inline constexpr int kLayoutNoField = 19;  // FM-19

// What a statement gives back: completed, the end-of-file condition, an
// error condition it handles (its error number), or the news that an
// unhandled condition has ended the run. In the last case the diagnostic
// is written and every connection is closed: the caller only stops.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  static constexpr Status end_of_file() { return Status(kEndOfFile); }
  static constexpr Status error(int number) { return Status(number); }
  static constexpr Status run_ended() { return Status(kEnded); }

  constexpr bool ok() const { return value_ == 0; }
  constexpr bool ended() const { return value_ == kEnded; }
  // The statement result: 0, -1 or the error number. Meaningless once ended().
  constexpr int result() const { return value_; }

  friend constexpr bool operator==(Status, Status) = default;

 private:
  static constexpr int kEnded = INT_MIN;
  constexpr explicit Status(int value) : value_(value) {}
  int value_ = 0;
};

}  // namespace recordio
