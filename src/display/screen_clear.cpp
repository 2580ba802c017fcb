#include "display/screen_clear.h"

#include <string>

#include "display/color_codes.h"
#include "display/console/console.h"
#include "display/output.h"
#include "platform/ascii.h"

namespace kestrel {

void ClearScreen(Output& out) {
  out.cursor.CursorRow = 1;
  out.cursor.CursorCol = 1;
  // ANSI.SYS homed the cursor on ESC[2J; VT100-family terminals only erase, so both are sent.
  const std::string clear =
      AnsiColorSequence(out.CallerTakesColor(), 15, 0) + kEsc + "[2J" + kEsc + "[H";
  out.ToCaller(out.CallerTakesAnsi() ? clear : "\f");
  if (out.ConsoleShown()) {
    // The console always gets the ANSI form, whatever the caller takes.
    out.console().Locate(1, 1);
    out.ToConsole(clear + std::string(kCrLf));
    out.RedrawStatusRows();
  }
  out.MarkRead();
  out.console().Flush();
}

void ClearEol(Output& out, int16_t row, int16_t col) {
  if (row < 1 || row > out.BottomRow() || col < 1 || col > 80) return;
  const std::string erase = AnsiColorSequence(out.CallerTakesColor(), 15, 0) + kEsc + "[0K";
  console::Console& con = out.console();
  if (out.ConsoleShown()) {
    // No line end after the erase: on this console it would scroll the text area, where the
    // PC only moved its cursor onto the status row for a moment.
    con.Locate(Output::ConsoleRow(row), col);
    out.ToConsole(erase);
  }
  if (out.CallerOnLine()) {
    Display(out, "", {.row = row, .col = col});
    // A caller without ANSI would see the erase as text.
    if (out.CallerTakesAnsi()) out.ToCaller(erase);
  }
  Display(out, "", {.row = out.cursor.CursorRow, .col = out.cursor.CursorCol});
  con.Locate(Output::ConsoleRow(out.cursor.CursorRow), out.cursor.CursorCol);
  con.Flush();
}

}  // namespace kestrel
