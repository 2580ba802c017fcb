#include <string>

#include "display/clreol.h"
#include "display/console/console.h"
#include "display/display.h"
#include "display/primitives.h"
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

void CheckTime(Door& door) {
  DoorFrame& frame = door.frame;
  CallerRecord& rec = door.caller;
  if (frame.LastKeyTime < 1) frame.LastKeyTime = SecondsNow(door);
  int32_t idle = SecondsNow(door) - frame.LastKeyTime;
  if (idle < 0) idle += 86400;
  if (frame.KeyboardTimeout < 60) frame.KeyboardTimeout = 300;

  if (idle > frame.KeyboardTimeout) {
    NewLines(door, 2);
    const int limit = frame.KeyboardTimeout;
    Display(door,
            "Keyboard timeout after " + std::to_string(limit / 60) + "." +
                std::to_string(limit % 60 * 100 / 60) + " minutes . . .",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
    Delay(door, 3);
    CloseDoor(door, "Y");
  }
  if (rec.MinutesLeft < 2) {
    NewLines(door, 1);
    Display(door, "Sorry, but your time has expired!",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
    CloseDoor(door, "Y");
  }
  door.sys.console.Locate(door.cursor.CursorRow, door.cursor.CursorCol);

  // Closing and re-opening the port of a caller idle for about one and two minutes.
  const bool in_window = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
  if (in_window && !(rec.LocalMode && rec.BaudRate == "LOCAL")) {
    frame.CarrierEventArmed = false;
    door.sys.port.ClosePort();
    Delay(door, 2);
    OpenCallerPort(door);
    if (door.sys.port.NoCarrier() == 0) {
      frame.CarrierEventArmed = true;
      rec.LocalMode = false;
    } else {
      CarrierLost(door);
    }
  }
}

void CarrierLost(Door& door) {
  door.frame.CarrierLostRunning = true;
  door.frame.CarrierEventArmed = false;
  if (door.caller.LocalDisplay) {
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
