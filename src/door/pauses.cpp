#include "door/pauses.h"

#include "display/console/console.h"
#include "door/door.h"
#include "door/wait.h"
#include "platform/clock.h"

namespace kestrel {

int32_t SecondsNow(Door& door) {
  return platform::SecondsOfDay(door.sys.clock.Now());
}

int32_t SecondsSince(int32_t then, int32_t now) {
  const int32_t elapsed = now - then;
  return elapsed < 0 ? elapsed + 86400 : elapsed;
}

int64_t DelayMs(int16_t count) {
  return int64_t{count} * 18 * 10000 / 182;  // 18 ticks at 18.2 Hz
}

void Delay(Door& door, int16_t count) {
  if (count > 0) PauseMs(door, DelayMs(count));
}

void PauseMs(Door& door, int64_t ms) {
  door.sys.console.Flush(true);
  const int64_t until = door.sys.clock.MonotonicMs() + ms;
  Wait(door, {.listen = Listen::kNothing, .until_ms = until}, [](const Heard&) { return false; });
}

void ConsolePause(Door& door, int16_t count) {
  SeatConsole(door);
  if (door.sys.console.Watched()) Delay(door, count);
}

}  // namespace kestrel
