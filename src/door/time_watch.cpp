#include "door/time_watch.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_helpers.h"
#include "display/status_rows.h"
#include "door/close_door.h"
#include "door/frame.h"
#include "door/start_up.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {

int32_t SecondsNow(Door& door) {
  return platform::SecondsOfDay(door.sys.clock.Now());
}

void UpdateTimeLeft(Door& door) {
  CallerRecord& rec = door.caller;
  int now = platform::MinuteOfDay(door.sys.clock.Now());
  if (now < door.frame.StartMinute) now += 1440;
  const int elapsed = now - door.frame.StartMinute;
  int used = now - rec.LogonMinute;
  if (used < 0) used += 1440;
  rec.MinutesUsed = static_cast<int16_t>(used);
  const int left = rec.TimeAllowed - rec.TimeAdjust - elapsed;
  // Sysop keys have no bound: keep the minutes within what the field and the board can hold.
  rec.MinutesLeft = static_cast<int16_t>(left < 1 ? 0 : left > INT16_MAX ? INT16_MAX : left);
}

void StatusLine(Door& door) {
  UpdateTimeLeft(door);
  if (!door.out.ConsoleShown()) return;
  DrawCallerPage(door.sys.console, door.caller, door.sys.clock.Now(), door.out.cursor);
  door.frame.StatusHelpShown = false;
}

void StatusHelp(Door& door) {
  door.frame.StatusHelpShown = !door.frame.StatusHelpShown;
  if (!door.out.ConsoleShown()) return;
  if (door.frame.StatusHelpShown) {
    DrawKeyHelpPage(door.sys.console, door.caller, door.out.cursor);
  } else {
    StatusLine(door);
  }
}

int64_t DelayMs(int16_t count) {
  return int64_t{count} * 18 * 10000 / 182;  // 18 ticks at 18.2 Hz
}

bool HungUpOrStopped(Door& door) {
  if (!door.frame.CarrierEventArmed || door.frame.CarrierLostRunning) return false;
  if (door.sys.stop.Requested()) return true;
  return door.out.CallerOnLine() && door.sys.port.NoCarrier() != 0;
}

void Delay(Door& door, int16_t count) {
  if (count <= 0) return;
  door.sys.console.Flush(true);
  // In slices, so that a hang-up is seen within one and not when the pause ends.
  for (int64_t left = DelayMs(count); left > 0; left -= kPauseSliceMs) {
    door.sys.clock.SleepMs(std::min<int64_t>(left, kPauseSliceMs));
    if (HungUpOrStopped(door)) CarrierLost(door);
  }
}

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
    NewLines(door.out, 2);
    const int limit = frame.KeyboardTimeout;
    Display(door.out,
            "Keyboard timeout after " + std::to_string(limit / 60) + "." +
                std::to_string(limit % 60 * 100 / 60) + " minutes . . .",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
    Delay(door, 3);
    CloseDoor(door, Goodbye::kSay);
  }
  if (rec.MinutesLeft < 2) {
    NewLines(door.out, 1);
    Display(door.out, "Sorry, but your time has expired!",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
    CloseDoor(door, Goodbye::kSay);
  }
  door.sys.console.Locate(door.out.cursor.CursorRow, door.out.cursor.CursorCol);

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
  if (door.out.ConsoleShown()) {
    ClearScreen(door.out);
    console::Console& con = door.sys.console;
    con.Locate(10, 20);
    con.SetColor(12, 0);
    con.Write("Carrier lost ...");
    con.SetColor(11, 0);
    con.Write(" Loading " + door.caller.BoardName);
    con.Flush(true);
  }
  CloseDoor(door, Goodbye::kSkip);
}

}  // namespace kestrel
