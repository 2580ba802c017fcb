// A terminal's cursor-position report, ESC "[" row ";" column "R", is the answer to the ANSI
// detection's question and never a keystroke. One that arrives later (a slow link, a busy
// board) is taken out of the caller's bytes here, also when it comes split across reads; any
// other bytes pass in their order.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// Where a terminal said its cursor stands.
struct CursorReport {
  int row = 0;
  int col = 0;
};

class CursorReportFilter {
 public:
  // The caller's next byte in; appends to `out` what the door may take as keys now. Bytes that
  // may begin a report are held until it is whole (dropped) or turns out to be none (passed on).
  void Feed(uint8_t byte, std::string& out);
  // The whole reports taken out so far, and the last of them.
  int reports() const { return reports_; }
  CursorReport last() const { return last_; }

 private:
  enum class State { kIdle, kEscape, kBracket, kRow, kSeparator, kColumn };
  // More digits than a screen has is no report.
  static constexpr int kMostDigits = 5;

  void Release(std::string& out);

  State state_ = State::kIdle;
  std::string held_;
  int digits_ = 0;
  CursorReport reading_;
  CursorReport last_;
  int reports_ = 0;
};

}  // namespace kestrel
