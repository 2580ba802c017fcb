#include <string>

#include "display/console/console.h"
#include "display/display.h"
#include "door/door.h"
#include "platform/clock.h"

namespace kestrel {
namespace {

constexpr uint8_t kBlackOnGrey = 0x70;
constexpr uint8_t kYellowOnRed = 0x4E;
constexpr uint8_t kBlinkingBlackOnGrey = 0xF0;

// The time fields, recomputed on every call whether or not anything is drawn: the time watch
// and the write-back read what this leaves.
void RecomputeTime(Door& door) {
  CallerRecord& rec = door.caller;
  const platform::LocalTime now_time = door.sys.clock.Now();
  int now = platform::MinuteOfDay(now_time);
  if (now < door.frame.StartMinute) now += 1440;
  const int elapsed = now - door.frame.StartMinute;
  int used = now - rec.LogonMinute;
  if (used < 0) used += 1440;
  rec.MinutesUsed = static_cast<int16_t>(used);
  const int left = rec.TimeAllowed - rec.TimeAdjust - elapsed;
  // Sysop keys have no bound: keep the minutes within what the field and the board can hold.
  rec.MinutesLeft = static_cast<int16_t>(left < 1 ? 0 : left > INT16_MAX ? INT16_MAX : left);
}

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
int StartPage(Door& door) {
  console::Console& con = door.sys.console;
  con.SetTextArea(1, console::kRows);
  con.ShowCursor(false);
  for (int row = 24; row <= 25; ++row) Put(con, row, 1, std::string(80, ' '), kBlackOnGrey);
  const int16_t node = door.caller.NodeNumber;
  return Put(con, 24, 1, std::to_string(node) + (node < 10 ? " " : ""), kYellowOnRed);
}

void EndPage(Door& door) {
  console::Console& con = door.sys.console;
  con.SetTextArea(1, 23);
  con.SetColor(15, 0);
  con.Locate(door.cursor.CursorRow, door.cursor.CursorCol);
  con.ShowCursor(true);
  con.Flush();
}

bool IsPcboard(const CallerRecord& rec) {
  return rec.DropFileType == kPcboardSys || rec.DropFileType == kUsersSys;
}

void DrawCallerPage(Door& door) {
  const CallerRecord& rec = door.caller;
  console::Console& con = door.sys.console;
  int col = StartPage(door);
  const bool corrected = !rec.LocalMode && rec.ErrorCorrected;
  col = Put(con, 24, col, "(" + rec.BaudRate + (corrected ? "E" : "") + ") " + rec.UserName,
            kBlackOnGrey);
  const std::string door_name = rec.DoorName + rec.DoorVersion;
  int centre = (79 - static_cast<int>(door_name.size())) / 2;
  if (col > centre) centre = col + 2;
  Put(con, 24, centre, door_name, kBlackOnGrey);
  PutMinutes(con, 24, rec.MinutesUsed);
  if (IsPcboard(rec)) Put(con, 24, 74, rec.SysopFlag, kBlinkingBlackOnGrey);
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
  Put(con, 25, 75, platform::HhMmText(door.sys.clock.Now()), kBlackOnGrey);
  EndPage(door);
}

void DrawHelpPage(Door& door) {
  const CallerRecord& rec = door.caller;
  console::Console& con = door.sys.console;
  const int col = StartPage(door);
  const char up = 24, down = 25, right = 26, left = 27;
  std::string keys;
  if (IsPcboard(rec)) {
    keys = std::string("ALT-N = NEXT   ALT-X = DOS    ") + up + " = Time+   " + down +
           " = Time-   " + right + " = Level+   " + left + " = Level-";
  } else {
    keys = std::string(" ") + up + " = Add Time     " + down + " = Subtract Time     " + right +
           " = Add Level     " + left + " = Subtract Level ";
  }
  Put(con, 24, col, keys, kBlackOnGrey);
  Put(con, 25, 1,
      "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
      kBlackOnGrey);
  Put(con, 25, 12, rec.PrinterOn ? "Y" : "N", kBlackOnGrey);
  Put(con, 25, 24, rec.PageBell ? "Y" : "N", kBlackOnGrey);
  Put(con, 25, 47, rec.CallerAlarm ? "Y" : "N", kBlackOnGrey);
  EndPage(door);
}

}  // namespace

void StatusLine(Door& door) {
  RecomputeTime(door);
  if (!door.caller.LocalDisplay) return;
  DrawCallerPage(door);
  door.frame.StatusHelpShown = false;
}

void StatusHelp(Door& door) {
  if (!door.frame.StatusHelpShown) {
    door.frame.StatusHelpShown = true;
    if (door.caller.LocalDisplay) DrawHelpPage(door);
  } else {
    door.frame.StatusHelpShown = false;
    if (door.caller.LocalDisplay) StatusLine(door);
  }
}

}  // namespace kestrel
