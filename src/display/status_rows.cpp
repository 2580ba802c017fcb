#include "display/status_rows.h"

#include <string>
#include <string_view>

#include "display/console/console.h"
#include "display/output.h"

namespace kestrel {
namespace {

constexpr uint8_t kBlackOnGrey = 0x70;
constexpr uint8_t kYellowOnRed = 0x4E;
constexpr uint8_t kBlinkingBlackOnGrey = 0xF0;

// Writes `text` on a status row from `col`, cut at the screen's edge; returns the next column.
int Put(console::Console& con, int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) {
    if (col > console::kCols) break;
    con.PutCell(row, col++, static_cast<uint8_t>(c), attr);
  }
  return col;
}

// Minutes right-aligned: four columns from 70 above 999, else three from 71.
void PutMinutes(console::Console& con, int row, int minutes) {
  std::string digits = std::to_string(minutes);
  const size_t width = minutes > 999 ? 4 : 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  Put(con, row, minutes > 999 ? 70 : 71, digits, kBlackOnGrey);
}

std::string WithThousands(int value) {
  const std::string digits = std::to_string(value);
  if (digits.size() <= 3) return digits;
  std::string text = digits.substr(0, digits.size() - 3);
  text += ',';
  text += digits.substr(digits.size() - 3);
  return text;
}

std::string RightAligned(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string TimesOnText(int16_t times_on) {
  if (times_on > 9999) return RightAligned(WithThousands(times_on), 6);
  if (times_on >= 1000) return RightAligned(WithThousands(times_on), 5);
  if (times_on >= 10) return std::to_string(times_on);
  std::string text = times_on < 0 ? "" : " ";
  text += std::to_string(times_on);
  text += ' ';
  return text;
}

// The rows both pages start from: blank rows, the node number in yellow on red. Returns the
// column after the node number.
int StartPage(console::Console& con, const CallerRecord& rec) {
  con.SetTextArea(1, console::kRows);
  con.ShowCursor(false);
  for (int row = 24; row <= 25; ++row) Put(con, row, 1, std::string(80, ' '), kBlackOnGrey);
  const int16_t node = rec.NodeNumber;
  return Put(con, 24, 1, std::to_string(node) + (node < 10 ? " " : ""), kYellowOnRed);
}

void EndPage(console::Console& con, const OutputCursor& cursor) {
  con.SetTextArea(1, 23);
  con.SetColor(15, 0);
  con.Locate(cursor.CursorRow, cursor.CursorCol);
  con.ShowCursor(true);
  con.Flush();
}

}  // namespace

void DrawCallerPage(console::Console& con, const CallerRecord& rec, const platform::LocalTime& now,
                    const OutputCursor& cursor, bool pcboard) {
  int col = StartPage(con, rec);
  const bool corrected = !rec.LocalMode && rec.ErrorCorrected;
  col = Put(con, 24, col, "(" + rec.BaudRate + (corrected ? "E" : "") + ") " + rec.UserName,
            kBlackOnGrey);
  const std::string door_name = rec.DoorName + rec.DoorVersion;
  int centre = (79 - static_cast<int>(door_name.size())) / 2;
  if (col > centre) centre = col + 2;
  Put(con, 24, centre, door_name, kBlackOnGrey);
  PutMinutes(con, 24, rec.MinutesUsed);
  if (pcboard) Put(con, 24, 74, rec.SysopFlag, kBlinkingBlackOnGrey);
  Put(con, 24, 75, rec.LogonTime, kBlackOnGrey);

  Put(con, 25, 1, rec.AnsiActive ? "G" : "A", kBlackOnGrey);
  Put(con, 25, 3, "(" + rec.LastCallDate + ")  ", kBlackOnGrey);
  // The number between the parentheses has no meaning of its own and is always 0.
  Put(con, 25, 15, "Sec(0)=" + std::to_string(rec.SecurityLevel), kBlackOnGrey);
  Put(con, 25, 27,
      "Times On=" + TimesOnText(rec.TimesOn) + "  Up:Dn=" + std::to_string(rec.Uploads) + ":" +
          std::to_string(rec.Downloads),
      kBlackOnGrey);
  Put(con, 25, 60, "HOME=Help", kBlackOnGrey);
  PutMinutes(con, 25, rec.MinutesLeft);
  Put(con, 25, 75, platform::HhMmText(now), kBlackOnGrey);
  EndPage(con, cursor);
}

void DrawKeyHelpPage(console::Console& con, const CallerRecord& rec, const OutputCursor& cursor,
                     bool pcboard) {
  const int col = StartPage(con, rec);
  const char up = 24, down = 25, right = 26, left = 27;
  std::string keys;
  if (pcboard) {
    keys = std::string("ALT-N = NEXT   ALT-X = DOS    ") + up + " = Time+   " + down +
           " = Time-   " + right + " = Level+   " + left + " = Level-";
  } else {
    keys = std::string(" ") + up + " = Add Time     " + down + " = Subtract Time     " + right +
           " = Add Level     " + left + " = Subtract Level ";
  }
  Put(con, 24, col, keys, kBlackOnGrey);
  Put(con, 25, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
      kBlackOnGrey);
  Put(con, 25, 12, rec.PrinterOn ? "Y" : "N", kBlackOnGrey);
  Put(con, 25, 24, rec.PageBell ? "Y" : "N", kBlackOnGrey);
  Put(con, 25, 47, rec.CallerAlarm ? "Y" : "N", kBlackOnGrey);
  EndPage(con, cursor);
}

}  // namespace kestrel
