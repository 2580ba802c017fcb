#include "door/sysop_keys.h"

#include <string>

#include "display/console/console.h"
#include "display/console/keys.h"
#include "door/call_end.h"
#include "door/chat_shell.h"
#include "door/door.h"
#include "door/status_pages.h"
#include "dropfile/registry.h"

namespace kestrel {
namespace {

// The shell and chat each end at a prompt of their own, where the sysop's F5 or F10 would open
// another inside it: from this depth on those keys are ignored.
constexpr int16_t kMostNestedInputs = 8;

using console::ExtendedKeyCode;
namespace scan = console::scan;
constexpr int16_t kKeyUp = ExtendedKeyCode(scan::kUp);
constexpr int16_t kKeyDown = ExtendedKeyCode(scan::kDown);
constexpr int16_t kKeyLeft = ExtendedKeyCode(scan::kLeft);
constexpr int16_t kKeyRight = ExtendedKeyCode(scan::kRight);
constexpr int16_t kKeyHome = ExtendedKeyCode(scan::kHome);
constexpr int16_t kKeyF3 = ExtendedKeyCode(scan::kF3);
constexpr int16_t kKeyF4 = ExtendedKeyCode(scan::kF4);
constexpr int16_t kKeyF5 = ExtendedKeyCode(scan::kF5);
constexpr int16_t kKeyF7 = ExtendedKeyCode(scan::kF7);
constexpr int16_t kKeyF9 = ExtendedKeyCode(scan::kF9);
constexpr int16_t kKeyF10 = ExtendedKeyCode(scan::kF10);
constexpr int16_t kKeyAltX = ExtendedKeyCode(scan::kAltX);
constexpr int16_t kKeyAltN = ExtendedKeyCode(scan::kAltN);
constexpr int16_t kKeyEsc = kEsc;

void ToggleFlag(Door& door, bool& flag) {
  flag = !flag;
  door.frame.StatusHelpShown = false;
  StatusHelp(door);
}

void ToggleSysopFlag(Door& door, const char* letter) {
  CallerRecord& rec = door.caller;
  if (!IsPcboard(rec.DropFileType)) return;
  rec.SysopFlag = rec.SysopFlag == letter ? " " : letter;
  if (door.out.ConsoleShown()) StatusLine(door);
}

void ToggleLocalDisplay(Door& door) {
  console::Console& con = door.sys.console;
  door.caller.LocalDisplay = !door.caller.LocalDisplay;
  con.SetTextArea(1, console::kRows);
  if (door.caller.LocalDisplay) {
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= console::kCols; ++col) con.PutCell(row, col, ' ', 0x70);
    }
    con.SetColor(7, 0);
    con.SetTextArea(1, 23);
    con.Locate(1, 1);
    con.ShowCursor(true);
    StatusLine(door);
  } else {
    con.SetColor(7, 0);
    con.Locate(1, 1);
    con.ShowCursor(false);
    con.ClearTextArea();
  }
  con.Flush(true);
}

}  // namespace

SysopKeyOutcome ServiceSysopKey(Door& door, int16_t code) {
  CallerRecord& rec = door.caller;
  const bool may_nest = door.frame.InputDepth < kMostNestedInputs;
  switch (code) {
    case kKeyUp:
      rec.TimeAdjust = static_cast<int16_t>(rec.TimeAdjust - 5);
      StatusLine(door);
      break;
    case kKeyDown:
      rec.TimeAdjust = static_cast<int16_t>(rec.TimeAdjust + 5);
      StatusLine(door);
      break;
    case kKeyLeft:
      --rec.SecurityLevel;
      StatusLine(door);
      break;
    case kKeyRight:
      ++rec.SecurityLevel;
      StatusLine(door);
      break;
    case kKeyHome:
      StatusHelp(door);
      break;
    case kKeyF3:
      ToggleFlag(door, rec.PrinterOn);
      break;
    case kKeyF4:
      ToggleFlag(door, rec.PageBell);
      break;
    case kKeyF5:
      if (may_nest) ShellOut(door);
      break;
    case kKeyF7:
      ToggleFlag(door, rec.CallerAlarm);
      break;
    case kKeyF9:
      ToggleLocalDisplay(door);
      break;
    case kKeyF10:
      if (!door.frame.ChatActive && may_nest) SysopChat(door);
      break;
    case kKeyEsc:
      if (door.frame.ChatActive) return SysopKeyOutcome::kEscapeInChat;
      break;
    case kKeyAltX:
      ToggleSysopFlag(door, "X");
      break;
    case kKeyAltN:
      ToggleSysopFlag(door, "N");
      break;
    default:
      break;
  }
  return SysopKeyOutcome::kDone;
}

}  // namespace kestrel
