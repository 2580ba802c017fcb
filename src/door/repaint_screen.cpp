#include <string>

#include "display/clreol.h"
#include "display/display.h"
#include "door/door.h"
#include "door/porter.h"

namespace kestrel {
namespace {

struct Pen {
  int16_t fore, back, blink;
  bool operator==(const Pen&) const = default;
};

Pen PenOf(uint16_t cell) {
  const int attr = cell >> 8;
  return {static_cast<int16_t>(attr & 15), static_cast<int16_t>((attr >> 4) & 7),
          static_cast<int16_t>((attr >> 7) & 1)};
}

void Send(Door& door, const std::string& text, const Pen& pen, bool line_end) {
  Display(door, text,
          {.fore = pen.fore, .back = pen.back, .blink = pen.blink, .line_end = static_cast<int16_t>(line_end ? 1 : 0)});
}

}  // namespace

void RepaintScreen(Door& door, const console::Snapshot& snapshot) {
  ClearScreen(door, 0);
  Pen pen = PenOf(snapshot[0]);
  // Rows 24 and 25 are the status rows: never repainted from the snapshot.
  for (int row = 0; row < 23; ++row) {
    std::string pending;
    for (int col = 0; col < console::kCols; ++col) {
      const uint16_t cell = snapshot[row * console::kCols + col];
      const Pen cell_pen = PenOf(cell);
      if (!(cell_pen == pen)) {
        Send(door, pending, pen, false);
        pending.clear();
        pen = cell_pen;
      }
      pending += static_cast<char>(cell & 0xFF);
    }
    Send(door, pending, pen, row < 22);
  }
}

}  // namespace kestrel
