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

bool CallerSeesDoorsBytes(const Door& door) {
  const serial::LineChoice line = CallerLine(door);
  switch (line.connection) {
    case serial::Connection::kDevice:
      return true;
    case serial::Connection::kInherited:
      return line.socket;
    case serial::Connection::kBoard:
      return line.telnet == serial::Telnet::kServer || door.sys.port.OnSocket();
  }
  return false;
}

void RefreshIdlePort(Door& door, int32_t idle) {
  // Kept from the old door, which re-opened its FOSSIL port for a caller idle about one and two
  // minutes in: the caller sees nothing of it, and a line that went away meanwhile is found.
  // Only a device the door opens itself is re-opened: a line the board handed over would be
  // given back to the board's settings (cooked, echoing) in the middle of the call.
  const bool in_window = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
  if (!in_window || !door.out.CallerOnLine()) return;
  if (CallerLine(door).connection != serial::Connection::kDevice) return;
  DoorFrame& frame = door.frame;
  frame.CarrierEventArmed = false;
  door.sys.port.ClosePort();
  Delay(door, 2);
  OpenCallerPort(door);
  if (door.sys.port.NoCarrier() != 0) throw CallEnd{Ending::kCarrierLost};
  frame.CarrierEventArmed = true;
}

}  // namespace kestrel
