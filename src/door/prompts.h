// The two "press Enter" prompts on the bottom line: one key from either side ends them.
#pragma once

namespace kestrel {

class Door;

void PressEnter(Door& door);
// True when the key was "E" (either case): stop.
bool PressEnterOrExit(Door& door);

}  // namespace kestrel
