#include "display/output.h"

#include <algorithm>

#include "display/color_codes.h"
#include "display/console/console.h"
#include "platform/ascii.h"
#include "serial/port.h"

namespace kestrel {
namespace {

constexpr std::string_view kScrollOneRow = "\x1b[255;1H\n";

void LineBreaks(Output& out, int16_t count) {
  if (count < 1) return;
  OutputCursor& cur = out.cursor;
  console::Console& con = out.console();
  for (int16_t i = 0; i < count; ++i) {
    out.ToCaller(kCrLf);
    if (out.ConsoleShown()) {
      // The console's line follows the output cursor: a text that filled its row has already
      // taken the console's cursor down, and only the last row of the text area scrolls.
      if (cur.CursorRow < 23) {
        con.Locate(cur.CursorRow + 1, 1);
      } else {
        con.Write(kCrLf);
      }
    }
    ++cur.CursorRow;
    if (cur.CursorRow > 23) {
      // Past the text area the caller's screen scrolls by one row, whatever its height: from
      // the last row, where a move below the screen stops on every ANSI terminal, a line feed
      // scrolls once. A 24-row screen ends as two line ends left it; a 25-row one scrolls too.
      out.ToCaller(out.CallerTakesAnsi() ? kScrollOneRow : kCrLf);
      cur.CursorRow = 23;
    }
  }
  cur.CursorCol = 1;
}

// The placed line as the caller's terminal takes it: positioned and coloured, positioned only,
// or the plain text.
std::string PlacedLine(const Output& out, const ColoredText& text) {
  if (!out.CallerTakesAnsi()) return text.plain;
  const OutputCursor& cur = out.cursor;
  return std::string(1, kEsc) + "[" + std::to_string(cur.CursorRow) + ";" +
         std::to_string(cur.CursorCol) + "f" +
         (out.CallerTakesColor() ? text.colored : text.plain) + kEsc + "[0m";
}

}  // namespace

Output::Output(const CallerRecord& caller, console::Console& console, serial::SerialPort& port)
    : caller_(caller), console_(console), port_(port) {}

void Output::ToCaller(std::string_view bytes) {
  if (!CallerOnLine()) return;
  if (!utf8_) return port_.SendText(bytes);
  encoded_.clear();
  utf8_encoder_.Encode(bytes, encoded_);
  port_.SendText(encoded_);
}

void Output::ToConsole(std::string_view bytes) {
  if (ConsoleShown()) console_.Write(bytes);
}

void Output::StepBoundary() {
  if (hooks_ != nullptr) hooks_->StepBoundary();
}

void Output::RedrawStatusRows() {
  if (hooks_ != nullptr) hooks_->RedrawStatusRows();
}

void Display(Output& out, std::string_view text, const DisplayOptions& o) {
  OutputCursor& cur = out.cursor;
  if (o.row != 0) cur.CursorRow = o.row;
  if (o.col != 0) cur.CursorCol = o.col;

  const ColoredText expanded = ExpandColorCodes(text, {.fore = o.fore,
                                                       .back = o.back,
                                                       .blink = o.blink,
                                                       .graphics = out.CallerTakesColor(),
                                                       .codes = o.codes,
                                                       .raw = o.raw});

  cur.CursorRow = std::clamp<int16_t>(cur.CursorRow, 1, 23);
  cur.CursorCol = std::clamp<int16_t>(cur.CursorCol, 1, 80);
  const size_t shown = expanded.plain.size();
  if (o.centre && shown < 81) {
    const int spare = 80 - static_cast<int>(shown);
    cur.CursorCol = static_cast<int16_t>(spare <= 1 ? 1 : spare / 2);
  }

  std::string line = PlacedLine(out, expanded);
  console::Console& con = out.console();
  if (out.ConsoleShown()) con.Locate(cur.CursorRow, cur.CursorCol);
  out.ToConsole(line);
  if (o.bell) line += kBell;
  out.ToCaller(line);

  cur.CursorCol = static_cast<int16_t>(std::min<size_t>(cur.CursorCol + shown, 80));
  if (o.line_end) LineBreaks(out, 1);

  con.SetColor(15, 0);
  con.Flush();
  out.StepBoundary();
}

void NewLines(Output& out, int16_t count) {
  LineBreaks(out, count);
  out.console().Flush();
  out.StepBoundary();
}

}  // namespace kestrel
