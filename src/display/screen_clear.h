// Clearing the screen, and the rest of a row, on both sides: the caller's and the console.
#pragma once

#include <cstdint>

namespace kestrel {

class Output;

// Clears both sides (the caller's with ANSI, else a form feed; the console always with ANSI),
// homes the output cursor and draws the status rows again.
void ClearScreen(Output& out);

// Clears from (row, col) to the end of that row on both sides; nothing outside rows 1-23 and
// columns 1-80. For a caller on the line the output cursor ends at (row, col).
void ClearEol(Output& out, int16_t row, int16_t col);

}  // namespace kestrel
