#include "door/chat_shell.h"

#include <string>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/door.h"
#include "door/prompts.h"

namespace kestrel {
namespace {

struct Pen {
  int16_t fore, back;
  bool blink;
  bool operator==(const Pen&) const = default;
};

Pen PenOf(uint16_t cell) {
  const int attr = cell >> 8;
  return {static_cast<int16_t>(attr & 15), static_cast<int16_t>((attr >> 4) & 7),
          (attr & 0x80) != 0};
}

void Send(Door& door, const std::string& text, const Pen& pen, bool line_end) {
  Display(door.out, text,
          {.fore = pen.fore, .back = pen.back, .blink = pen.blink, .line_end = line_end});
}

}  // namespace

void RepaintScreen(Door& door, const console::Snapshot& snapshot) {
  ClearScreen(door.out);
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

InterruptedPrompt SavePrompt(Door& door) {
  InterruptedPrompt prompt;
  prompt.screen = door.sys.console.ScreenSave();
  prompt.row = door.out.cursor.CursorRow;
  prompt.col = door.out.cursor.CursorCol;
  return prompt;
}

void ResumePrompt(Door& door, const InterruptedPrompt& prompt) {
  PressEnter(door);
  RepaintScreen(door, prompt.screen);
  door.out.cursor.CursorRow = prompt.row;
  door.out.cursor.CursorCol = prompt.col;
  Display(door.out, "", {.fore = 15, .row = prompt.row, .col = prompt.col});
}

}  // namespace kestrel
