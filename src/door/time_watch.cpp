#include "display/clreol.h"
#include "display/console/console.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {

int32_t SecondsNow(Door& door) { return platform::SecondsOfDay(door.sys.clock.Now()); }

void ServiceCarrierEvent(Door& door) {
  if (door.frame.CarrierLostRunning) return;
  if (door.sys.stop.Requested() ||
      (door.frame.CarrierEventArmed && door.sys.port.CarrierLostRaised())) {
    CarrierLost(door);
  }
}

void CarrierLost(Door& door) {
  door.frame.CarrierLostRunning = true;
  door.frame.CarrierEventArmed = false;
  if (door.caller.LocalDisplay == -1) {
    ClearScreen(door, 0);
    console::Console& con = door.sys.console;
    con.Locate(10, 20);
    con.SetColor(12, 0);
    con.Write("Carrier lost ...");
    con.SetColor(11, 0);
    con.Write(" Loading " + door.caller.BoardName);
    con.Flush(true);
  }
  CloseDoor(door, "N");
}

}  // namespace kestrel
