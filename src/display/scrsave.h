// The SCRSAVE module: a snapshot of the local console, taken before the sysop's shell and chat.
#pragma once

#include <cstdint>

#include "display/console/screen.h"

namespace kestrel {

class Door;

// Copies the console's 2000 cells into `snapshot`. Display pages and retrace timing belonged to
// the PC's display adapter: the console has one page and no retrace, so both are accepted and
// unused.
void ScreenSave(Door& door, console::Snapshot& snapshot, int16_t page, int16_t no_wait);

}  // namespace kestrel
