// The bytes that bring a terminal from the frame it shows to the console's next one: only the
// changed cells, the cheapest cursor moves, a pen change only where the colour changes. Pure:
// the previous frame and the new screen in, bytes out; the terminal front end writes them.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/console/screen.h"

namespace kestrel::console {

// What the terminal shows, as the draws so far left it.
struct ShownFrame {
  Snapshot cells{};
  bool valid = false;  // false: the next draw repaints everything
  // Cells a draw cut short did not get to: drawn next time whatever they hold.
  std::bitset<kCells> stale;
  uint32_t stale_rows = 0;
  // The terminal's cursor and pen; 0 or -1 where unknown.
  int row = 0, col = 0;
  int attr = -1;
  int cursor_shown = -1;
};

// The console's next frame: its cells, the rows changed since the last draw, its cursor.
struct NextFrame {
  const Snapshot& cells;
  uint32_t dirty_rows;
  int cursor_row, cursor_col;
  bool cursor_visible;
};

struct FrameBytes {
  std::string bytes;
  // A full repaint's opening (clear and home): until it has arrived nothing else counts.
  size_t repaint_prefix = 0;
  // Each drawn cell and where its bytes end, to know which arrived when a write is cut short.
  struct Drawn {
    int cell;
    size_t end;
  };
  std::vector<Drawn> drawn;
  // The terminal's cursor and pen once every byte has arrived.
  int row = 0, col = 0, attr = -1, cursor_shown = -1;
};

FrameBytes DiffFrame(const ShownFrame& shown, const NextFrame& next);

// What the terminal shows once the first `sent` bytes of `diff` arrived.
void Settle(ShownFrame& shown, const FrameBytes& diff, const Snapshot& cells, size_t sent);

}  // namespace kestrel::console
