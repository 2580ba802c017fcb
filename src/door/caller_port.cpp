#include "door/caller_port.h"

#include "display/output.h"
#include "display/screen_clear.h"
#include "door/call_end.h"
#include "door/door.h"
#include "door/error_trap.h"
#include "door/pauses.h"
#include "dropfile/registry.h"
#include "serial/port.h"

namespace kestrel {

void OpenCallerPort(Door& door) {
  const serial::LineChoice line = CallerLine(door);
  if (line.connection == serial::Connection::kInherited) {
    // A descriptor that is not what DOOR32.SYS says is an error in the drop file.
    Guarded(door, location::kDoor32Sys, [&] { door.sys.port.OpenPort(door.caller.ComPort, line); });
  } else if (line.connection == serial::Connection::kBoard) {
    if (!door.sys.port.OpenPort(door.caller.ComPort, line)) {
      door.exit_report =
          "FD: the caller's connection on standard input and output cannot be used (Fossil "
          "driver not initialized!)";
      SeatConsole(door);
      ClearScreen(door.out);
      Display(door.out, "Fossil driver not initialized!",
              {.fore = 12, .back = 0, .blink = true, .row = 10, .line_end = true, .centre = true});
      Delay(door, 5);
      throw CallEnd{Ending::kSaid};
    }
  } else {
    // The IRQ is accepted and unused: the kernel owns interrupts.
    door.sys.port.OpenPort(door.caller.ComPort, line);
  }
}

}  // namespace kestrel
