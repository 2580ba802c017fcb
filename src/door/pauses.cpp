#include "door/pauses.h"

#include <algorithm>

#include "display/console/console.h"
#include "display/output.h"
#include "door/call_end.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {

int32_t SecondsNow(Door& door) {
  return platform::SecondsOfDay(door.sys.clock.Now());
}

int64_t DelayMs(int16_t count) {
  return int64_t{count} * 18 * 10000 / 182;  // 18 ticks at 18.2 Hz
}

bool HungUpOrStopped(Door& door) {
  if (!door.frame.CarrierEventArmed || door.frame.EndUnderWay) return false;
  if (door.sys.stop.Requested()) return true;
  return door.out.CallerOnLine() && door.sys.port.NoCarrier() != 0;
}

void Delay(Door& door, int16_t count) {
  if (count <= 0) return;
  door.out.Flush();
  door.sys.console.Flush(true);
  // In slices, so that a hang-up is seen within one and not when the pause ends.
  for (int64_t left = DelayMs(count); left > 0; left -= kPauseSliceMs) {
    door.sys.clock.SleepMs(std::min<int64_t>(left, kPauseSliceMs));
    if (HungUpOrStopped(door)) throw CallEnd{Ending::kCarrierLost};
  }
}

void ConsolePause(Door& door, int16_t count) {
  SeatConsole(door);
  if (door.sys.console.Watched()) Delay(door, count);
}

}  // namespace kestrel
