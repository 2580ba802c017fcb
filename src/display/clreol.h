// The CLREOL module: clearing the screen and the rest of a row, on both sides.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Clears both sides to background `back`, folded into 0-7 in place, and redraws the status rows.
void ClearScreen(Door& door, int16_t& back);
inline void ClearScreen(Door& door, int16_t&& back) { ClearScreen(door, back); }

}  // namespace kestrel
