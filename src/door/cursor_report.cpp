#include "door/cursor_report.h"

#include "platform/ascii.h"

namespace kestrel {
namespace {

bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}

}  // namespace

void CursorReportFilter::Release(std::string& out) {
  out += held_;
  held_.clear();
  state_ = State::kIdle;
}

void CursorReportFilter::Feed(uint8_t byte, std::string& out) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::kIdle:
      break;
    case State::kEscape:
      if (c == '[') {
        held_ += c;
        state_ = State::kBracket;
        return;
      }
      break;
    case State::kBracket:
    case State::kSeparator:
      if (IsDigit(byte)) {
        held_ += c;
        digits_ = 1;
        if (state_ == State::kBracket) {
          reading_.row = byte - '0';
          state_ = State::kRow;
        } else {
          reading_.col = byte - '0';
          state_ = State::kColumn;
        }
        return;
      }
      break;
    case State::kRow:
    case State::kColumn:
      if (IsDigit(byte) && digits_ < kMostDigits) {
        held_ += c;
        ++digits_;
        int& number = state_ == State::kRow ? reading_.row : reading_.col;
        number = number * 10 + (byte - '0');
        return;
      }
      if (state_ == State::kRow && c == ';') {
        held_ += c;
        state_ = State::kSeparator;
        return;
      }
      if (state_ == State::kColumn && c == 'R') {
        held_.clear();  // a whole report: no key at all
        state_ = State::kIdle;
        last_ = reading_;
        ++reports_;
        return;
      }
      break;
  }
  // No report (or none yet): what was held goes on as it came, and this byte starts afresh.
  Release(out);
  if (c == kEsc) {
    held_ = c;
    state_ = State::kEscape;
  } else {
    out += c;
  }
}

}  // namespace kestrel
