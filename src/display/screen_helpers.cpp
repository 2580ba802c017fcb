#include "display/screen_helpers.h"

#include <string>

#include "display/colour_codes.h"
#include "display/console/console.h"
#include "display/output.h"
#include "platform/ascii.h"

namespace kestrel {

void ClearScreen(Output& out) {
  out.cursor.CursorRow = 1;
  out.cursor.CursorCol = 1;
  const std::string clear = AnsiColorSequence(out.CallerTakesColour(), 15, 0) + kEsc + "[2J";
  out.ToCaller(out.CallerTakesAnsi() ? clear : "\f");
  if (out.ConsoleShown()) {
    // The console always gets the ANSI form, whatever the caller takes.
    out.console().Locate(1, 1);
    out.ToConsole(clear + std::string(kCrLf));
    out.RedrawStatusRows();
  }
  out.console().Flush();
}

void ClearEol(Output& out, int16_t row, int16_t col) {
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  const std::string erase = AnsiColorSequence(out.CallerTakesColour(), 15, 0) + kEsc + "[0K";
  console::Console& con = out.console();
  if (out.ConsoleShown()) {
    // No line end after the erase: on this console it would scroll the text area, where the
    // PC only moved its cursor onto the status row for a moment.
    con.Locate(row, col);
    out.ToConsole(erase);
  }
  if (out.CallerOnLine()) {
    Display(out, "", {.row = row, .col = col});
    // A caller without ANSI would see the erase as text.
    if (out.CallerTakesAnsi()) out.ToCaller(erase);
  }
  Display(out, "", {.row = out.cursor.CursorRow, .col = out.cursor.CursorCol});
  con.Locate(out.cursor.CursorRow, out.cursor.CursorCol);
  con.Flush();
}

CellPosition LocalBackspace(console::Console& con) {
  int r = con.screen().CursorRow();
  int c = con.screen().CursorCol();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = console::kCols;
  }
  con.Locate(r, c);
  con.Write(" ");
  return {static_cast<int16_t>(r), static_cast<int16_t>(c)};
}

console::Snapshot ScreenSave(const console::Console& con) {
  return con.Snap();
}

int16_t MakeAttribute(int16_t fore, int16_t back) {
  const int blink = (fore & 16) != 0 ? 128 : 0;
  const int value = blink | (((back % 16) * 16) & 0xFF) | (fore % 16);
  return static_cast<int16_t>(value & 0xFF);
}

ColourPair SplitAttribute(int16_t attribute) {
  return {static_cast<int16_t>(attribute % 16 + ((attribute & 128) != 0 ? 16 : 0)),
          static_cast<int16_t>((attribute >> 4) & 7)};
}

}  // namespace kestrel
