#include "door/ansi_detection.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/console/console.h"
#include "door/call_end.h"
#include "door/caller_port.h"
#include "door/cursor_report.h"
#include "door/door.h"
#include "door/pauses.h"
#include "platform/clock.h"
#include "serial/port.h"

namespace kestrel {
namespace {

// How long the rest of a cursor report may take to arrive once its "[" has.
constexpr int64_t kReportTailMs = 500;
// A screen smaller than this is no screen the door can page on: its answer is not taken.
constexpr int kFewestRows = 8;
constexpr int kMostRows = 255;
// What the detection sends after the question, once the terminal has answered it: a two-byte
// UTF-8 character ("é") from the row's start, whose report says column 2 on a UTF-8 terminal
// and column 3 on one that shows each byte; then the farthest corner, whose report is the
// screen's size. The clear screen after the detection wipes both.
constexpr std::string_view kCharsetProbe = "\r\xc3\xa9\x1b[6n";
constexpr std::string_view kSizeProbe = "\x1b[255;255H\x1b[6n";

// What the terminal has said: whether a "[" came, and its whole reports in order.
struct Answers {
  bool bracket = false;
  CursorReportFilter filter;
  std::vector<CursorReport> reports;
};

// Reads the caller's bytes until `deadline` or until `wanted` whole reports have come.
void ReadAnswers(Door& door, int64_t deadline, size_t wanted, Answers& answers) {
  // A flood of bytes must not hold the door here: the deadline and the stop are looked at
  // after each handful.
  constexpr int kMostBytesPerLook = 4096;
  serial::SerialPort& port = door.sys.port;
  std::string keys;  // whatever is no report: dropped, as the question's answer is no key
  for (;;) {
    for (int n = 0; n < kMostBytesPerLook && port.CharWaiting() != 0; ++n) {
      const int byte = port.ReadChar();
      if (byte == '[') answers.bracket = true;
      answers.filter.Feed(static_cast<uint8_t>(byte), keys);
      keys.clear();
      if (static_cast<size_t>(answers.filter.reports()) > answers.reports.size()) {
        answers.reports.push_back(answers.filter.last());
        if (answers.reports.size() >= wanted) return;
      }
    }
    if (HungUpOrStopped(door)) throw CallEnd{Ending::kCarrierLost};
    const int64_t left = deadline - door.sys.clock.MonotonicMs();
    if (left <= 0 || port.NoCarrier() != 0) return;
    port.Wait(-1, static_cast<int>(std::min<int64_t>(left, kPauseSliceMs)));
  }
}

// The terminal's character set is its own to say when no switch says it and the door's bytes
// reach it as they are sent; a board that converts the door's CP437 is left to do so.
bool TerminalChoosesCharset(const Door& door) {
  const CommandLine& args = door.command_line;
  return !args.utf8 && !args.cp437 && CallerSeesDoorsBytes(door);
}

bool TerminalTakesUtf8(const Door& door, std::optional<bool> measured) {
  if (!TerminalChoosesCharset(door)) return door.command_line.utf8;
  if (measured.has_value()) return *measured;
  return door.sys.port.Terminal().charset == serial::Charset::kUtf8;
}

int ScreenRows(const Door& door, int reported) {
  for (const int rows :
       {reported, door.sys.port.Terminal().rows, static_cast<int>(door.caller.PageLength)}) {
    if (rows >= kFewestRows) return std::min(rows, kMostRows);
  }
  return kDefaultScreenRows;
}

}  // namespace

void DetectAnsi(Door& door) {
  if (!door.out.CallerOnLine()) {
    door.caller.AnsiActive = true;
    return;
  }
  serial::SerialPort& port = door.sys.port;
  port.PurgeInput();
  door.out.ToCaller(" ");
  door.out.ToCaller(std::string(1, kEsc) + "[6n");
  door.sys.console.Flush(true);
  // A terminal that understands ANSI answers ESC [ row ; col R: the wait ends with its "R",
  // and is two seconds for one that never answers.
  platform::Clock& clock = door.sys.clock;
  Answers answers;
  const int64_t asked_at = clock.MonotonicMs();
  ReadAnswers(door, asked_at + DelayMs(2), 1, answers);
  const int64_t answered_in = clock.MonotonicMs() - asked_at;
  // The tail of a report that has begun, so that none of it reaches the next prompt as keys.
  if (answers.bracket && answers.reports.empty()) {
    ReadAnswers(door, clock.MonotonicMs() + kReportTailMs, 1, answers);
  }
  std::optional<bool> measured_utf8;
  int reported_rows = 0;
  if (!answers.reports.empty()) {
    // Only a terminal that answered is asked more: a plain one is sent no other sequence.
    const bool ask_charset = TerminalChoosesCharset(door);
    door.out.ToCaller(std::string(ask_charset ? kCharsetProbe : "") + std::string(kSizeProbe));
    const size_t wanted = answers.reports.size() + (ask_charset ? 2 : 1);
    // A terminal answers its own questions as fast as the first: a line that took long gets
    // as long again, a fast one half a second, so that a terminal that answers only the first
    // holds nobody up.
    const int64_t wait =
        std::clamp<int64_t>(2 * answered_in + kReportTailMs, kReportTailMs, DelayMs(2));
    ReadAnswers(door, clock.MonotonicMs() + wait, wanted, answers);
    size_t next = 1;
    if (ask_charset && answers.reports.size() > next) {
      const int col = answers.reports[next++].col;
      if (col == 2 || col == 3) measured_utf8 = col == 2;
    }
    if (answers.reports.size() > next) reported_rows = answers.reports[next].row;
  }
  if (answers.bracket) {
    door.caller.AnsiActive = true;
    port.PurgeInput();
  }
  door.out.SetCallerTakesUtf8(TerminalTakesUtf8(door, measured_utf8));
  door.frame.ScreenRows = ScreenRows(door, reported_rows);
  ServiceCarrierEvent(door);
}

}  // namespace kestrel
