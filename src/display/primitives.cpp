#include "display/primitives.h"

#include "display/console/console.h"
#include "door/door.h"
#include "platform/clock.h"

namespace kestrel {

void Delay(Door& door, int16_t count) {
  if (count <= 0) return;
  door.sys.console.Flush(true);
  // 18 ticks at 18.2 Hz.
  door.sys.clock.SleepMs(int64_t{count} * 18 * 10000 / 182);
}

}  // namespace kestrel
