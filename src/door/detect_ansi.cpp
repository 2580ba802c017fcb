#include "display/primitives.h"
#include "door/door.h"
#include "door/porter.h"
#include "serial/port.h"

namespace kestrel {

void DetectAnsi(Door& door) {
  if (door.caller.LocalMode == 1) {
    door.caller.AnsiActive = -1;
    return;
  }
  serial::SerialPort& port = door.sys.port;
  port.PurgeInput();
  port.SendText(" ");
  port.SendText(std::string(1, kEsc) + "[6n");
  Delay(door, 2);
  // A terminal that understands ANSI answers ESC [ row ; col R.
  while (port.CharWaiting() != 0) {
    if (port.ReadChar() == '[') {
      door.caller.AnsiActive = -1;
      port.PurgeInput();
      break;
    }
  }
  ServiceCarrierEvent(door);
}

}  // namespace kestrel
