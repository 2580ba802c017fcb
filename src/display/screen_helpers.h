// Clearing the screen and the rest of a row on both sides, the console's own backspace, the
// console snapshot, and PC text attributes.
#pragma once

#include <cstdint>

#include "display/console/screen.h"

namespace kestrel {

class Output;
namespace console {
class Console;
}

// Clears both sides (the caller's with ANSI, else a form feed; the console always with ANSI),
// homes the output cursor and draws the status rows again.
void ClearScreen(Output& out);

// Clears from (row, col) to the end of that row on both sides; nothing outside rows 1-23 and
// columns 1-80. For a caller on the line the output cursor ends at (row, col).
void ClearEol(Output& out, int16_t row, int16_t col);

struct CellPosition {
  int16_t row;
  int16_t col;
};

// Erases the character before the console cursor (at column 1, the last one of the row above;
// at row 1, column 1 nothing moves) and returns where the cursor went.
CellPosition LocalBackspace(console::Console& con);

// The console's 2000 cells, before the sysop's shell and chat take the screen over.
console::Snapshot ScreenSave(const console::Console& con);

// A PC text attribute from a colour pair (a foreground of 16-31 blinks), and back.
int16_t MakeAttribute(int16_t fore, int16_t back);
struct ColourPair {
  int16_t fore;
  int16_t back;
};
ColourPair SplitAttribute(int16_t attribute);

}  // namespace kestrel
