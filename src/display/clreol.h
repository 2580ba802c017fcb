// The CLREOL module: clearing the screen and the rest of a row, on both sides.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Clears both sides to background `back`, folded into 0-7 in place, and redraws the status rows.
void ClearScreen(Door& door, int16_t& back);
inline void ClearScreen(Door& door, int16_t&& back) { ClearScreen(door, back); }

// Clears from (row, col) to the end of that row on both sides; nothing outside rows 1-23 and
// columns 1-80. For a remote caller the output cursor ends at (row, col).
void ClearEol(Door& door, int16_t row, int16_t col, int16_t back);

}  // namespace kestrel
