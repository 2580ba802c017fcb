#include "door/viewers.h"

#include "display/console/console.h"
#include "door/frame.h"
#include "door/time_watch.h"
#include "platform/clock.h"
#include "serial/port.h"

namespace kestrel {
namespace {

// How long the rest of a cursor report may take to arrive once its "[" has.
constexpr int64_t kReportTailMs = 500;

// Reads up to the report's final "R", so what the terminal still sends of its answer never
// reaches the next prompt as a key.
void DrainReport(Door& door) {
  serial::SerialPort& port = door.sys.port;
  const int64_t deadline = door.sys.clock.MonotonicMs() + kReportTailMs;
  while (door.sys.clock.MonotonicMs() < deadline && port.NoCarrier() == 0) {
    if (port.CharWaiting() != 0) {
      if (port.ReadChar() == 'R') break;
    } else {
      port.Wait(-1, 20);
    }
  }
  port.PurgeInput();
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
  Delay(door, 2);
  // A terminal that understands ANSI answers ESC [ row ; col R.
  while (port.CharWaiting() != 0) {
    if (port.ReadChar() == '[') {
      door.caller.AnsiActive = true;
      DrainReport(door);
      break;
    }
  }
  ServiceCarrierEvent(door);
}

}  // namespace kestrel
