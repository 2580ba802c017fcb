#include "door/ansi_detection.h"

#include <algorithm>
#include <cstdint>

#include "display/console/console.h"
#include "door/call_end.h"
#include "door/door.h"
#include "door/pauses.h"
#include "platform/clock.h"
#include "serial/port.h"

namespace kestrel {
namespace {

// How long the rest of a cursor report may take to arrive once its "[" has.
constexpr int64_t kReportTailMs = 500;

// What the terminal said within the time: nothing, the start of a report, or a whole report.
enum class Answer { kNone, kStarted, kWhole };

// Reads the caller's bytes until `deadline` or the report's final "R"; bytes before the "["
// are dropped. `answer` is where it got to before.
Answer ReadReport(Door& door, int64_t deadline, Answer answer) {
  // A flood of bytes must not hold the door here: the deadline and the stop are looked at
  // after each handful.
  constexpr int kMostBytesPerLook = 4096;
  serial::SerialPort& port = door.sys.port;
  for (;;) {
    for (int n = 0; n < kMostBytesPerLook && port.CharWaiting() != 0; ++n) {
      const int byte = port.ReadChar();
      if (byte == '[') {
        answer = Answer::kStarted;
      } else if (byte == 'R' && answer == Answer::kStarted) {
        return Answer::kWhole;
      }
    }
    if (HungUpOrStopped(door)) throw CallEnd{Ending::kCarrierLost};
    const int64_t left = deadline - door.sys.clock.MonotonicMs();
    if (left <= 0 || port.NoCarrier() != 0) return answer;
    port.Wait(-1, static_cast<int>(std::min<int64_t>(left, kPauseSliceMs)));
  }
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
  Answer answer = ReadReport(door, clock.MonotonicMs() + DelayMs(2), Answer::kNone);
  // The tail of a report that has begun, so that none of it reaches the next prompt as keys.
  if (answer == Answer::kStarted) {
    answer = ReadReport(door, clock.MonotonicMs() + kReportTailMs, answer);
  }
  if (answer != Answer::kNone) {
    door.caller.AnsiActive = true;
    port.PurgeInput();
  }
  ServiceCarrierEvent(door);
}

}  // namespace kestrel
