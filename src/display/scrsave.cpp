#include "display/scrsave.h"

#include "display/console/console.h"
#include "door/door.h"

namespace kestrel {

void ScreenSave(Door& door, console::Snapshot& snapshot, int16_t, int16_t) {
  snapshot = door.sys.console.Snap();
}

}  // namespace kestrel
