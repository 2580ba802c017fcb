#include <algorithm>
#include <string>
#include <vector>

#include "display/clreol.h"
#include "display/console/console.h"
#include "display/console/keys.h"
#include "display/display.h"
#include "display/primitives.h"
#include "door/door.h"
#include "door/porter.h"
#include "serial/port.h"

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
constexpr int16_t kKeyF8 = ExtendedKeyCode(scan::kF8);
constexpr int16_t kKeyF9 = ExtendedKeyCode(scan::kF9);
constexpr int16_t kKeyF10 = ExtendedKeyCode(scan::kF10);
constexpr int16_t kKeyAltX = ExtendedKeyCode(scan::kAltX);
constexpr int16_t kKeyAltN = ExtendedKeyCode(scan::kAltN);
constexpr int16_t kKeyEsc = kEsc;

// Counts one GetInput call in InputDepth for as long as it runs, however it ends.
class NestedInput {
 public:
  explicit NestedInput(int16_t& depth) : depth_(depth) { ++depth_; }
  ~NestedInput() { --depth_; }
  NestedInput(const NestedInput&) = delete;
  NestedInput& operator=(const NestedInput&) = delete;

 private:
  int16_t& depth_;
};

// One call's own state: chat runs a second call inside the first.
struct InputState {
  int32_t start = 0;
  int16_t start_col = 1;
  std::vector<std::string> wrapped;
  size_t wrapped_length = 0;
  int32_t last_status_second = -1;
};

int32_t SecondsSince(int32_t start, int32_t now) {
  int32_t elapsed = now - start;
  if (elapsed < 0) elapsed += 86400;
  return elapsed;
}

void ToggleFlag(Door& door, bool& flag) {
  flag = !flag;
  door.frame.StatusHelpShown = false;
  StatusHelp(door);
}

void ToggleSysopFlag(Door& door, const char* letter) {
  CallerRecord& rec = door.caller;
  if (rec.DropFileType != kPcboardSys && rec.DropFileType != kUsersSys) return;
  rec.SysopFlag = rec.SysopFlag == letter ? " " : letter;
  if (rec.LocalDisplay) StatusLine(door);
}

void ToggleLocalDisplay(Door& door) {
  console::Console& con = door.sys.console;
  if (!door.caller.LocalDisplay) {
    door.caller.LocalDisplay = true;
    con.SetTextArea(1, console::kRows);
    for (int row = 24; row <= 25; ++row) {
      for (int col = 1; col <= console::kCols; ++col) con.PutCell(row, col, ' ', 0x70);
    }
    con.SetColor(7, 0);
    con.SetTextArea(1, 23);
    con.Locate(1, 1);
    con.ShowCursor(true);
    StatusLine(door);
  } else {
    door.caller.LocalDisplay = false;
    con.SetTextArea(1, console::kRows);
    con.SetColor(7, 0);
    con.Locate(1, 1);
    con.ShowCursor(false);
    con.ClearTextArea();
  }
  con.Flush(true);
}

// The sysop's keys; true when GetInput must return at once.
bool ServiceSysopKey(Door& door, int16_t code) {
  CallerRecord& rec = door.caller;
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
      if (door.frame.InputDepth < kMostNestedInputs) ShellToDos(door);
      break;
    case kKeyF7:
      ToggleFlag(door, rec.CallerAlarm);
      break;
    case kKeyF8:
      CloseDoor(door, "Y");
    case kKeyF9:
      ToggleLocalDisplay(door);
      break;
    case kKeyF10:
      if (!door.frame.ChatActive && door.frame.InputDepth < kMostNestedInputs) {
        SysopChat(door);
      }
      break;
    case kKeyEsc:
      if (door.frame.ChatActive) {
        door.frame.InputText = std::string(1, kEsc);
        return true;
      }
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
  return false;
}

// Where the console's backspace leaves the cursor, also when nothing is drawn on the console.
void BackspacePosition(int16_t& row, int16_t& col) {
  if (col > 1) {
    --col;
  } else if (row > 1) {
    --row;
    col = 80;
  }
}

void Backspace(Door& door, const InputOptions& o, InputState& st) {
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.cursor;
  console::Console& con = door.sys.console;
  (void)o;
  if (!frame.InputText.empty()) {
    if (door.caller.LocalDisplay) {
      LocalBackspace(door, cur.CursorRow, cur.CursorCol);
    } else {
      // With the console off the caller's cursor still moves back.
      BackspacePosition(cur.CursorRow, cur.CursorCol);
    }
    if (!door.caller.LocalMode) door.sys.port.SendText("\b \b");
    frame.InputText.pop_back();
    con.Locate(cur.CursorRow, cur.CursorCol);
    con.ShowCursor(true);
  }
  if (frame.InputText.empty() && !st.wrapped.empty()) {
    frame.InputText = std::move(st.wrapped.back());
    st.wrapped.pop_back();
    st.wrapped_length -= frame.InputText.size();
    --cur.CursorRow;
    const size_t start = st.wrapped.empty() ? static_cast<size_t>(st.start_col) : 1;
    cur.CursorCol = static_cast<int16_t>(std::min<size_t>(frame.InputText.size() + start, 80));
    Display(door, "", {.fore = 15, .row = cur.CursorRow, .col = cur.CursorCol});
  }
}

// Moves the last word to the next line once the echo reaches column 80.
void WordWrap(Door& door, const InputOptions& o, InputState& st) {
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.cursor;
  if (cur.CursorCol < 80) return;
  const size_t blank = frame.InputText.rfind(' ');
  if (blank == std::string::npos) return;
  std::string tail = frame.InputText.substr(blank + 1);
  st.wrapped.push_back(frame.InputText.substr(0, blank + 1));
  st.wrapped_length += blank + 1;
  cur.CursorCol = static_cast<int16_t>(std::max<int>(1, cur.CursorCol - static_cast<int>(tail.size())));
  Display(door, std::string(tail.size(), ' '),
          {.fore = o.echo_fore, .back = o.echo_back, .line_end = true});
  cur.RawEcho = true;
  Display(door, tail, {.fore = o.echo_fore, .back = o.echo_back, .row = cur.CursorRow, .col = 1});
  frame.InputText = std::move(tail);
}

size_t AnswerLength(const Door& door, const InputState& st) {
  return door.frame.InputText.size() + st.wrapped_length;
}

void Finish(Door& door, InputState& st) {
  DoorFrame& frame = door.frame;
  if (frame.SkipInputNewline) {
    frame.SkipInputNewline = false;
  } else {
    NewLines(door, 1);
  }
  if (!st.wrapped.empty()) {
    std::string all;
    for (const std::string& line : st.wrapped) all += line;
    frame.InputText = all + frame.InputText;
  }
}

}  // namespace

int16_t KeyCodeOf(Door& door, std::string_view key) {
  const int first = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  const int second = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  door.frame.KeyCode = static_cast<int16_t>(first + 256 * second);
  return door.frame.KeyCode;
}

void GetInput(Door& door, const InputOptions& o) {
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.cursor;
  console::Console& con = door.sys.console;
  serial::SerialPort& port = door.sys.port;

  const NestedInput nested(frame.InputDepth);
  con.ShowCursor(true);
  frame.InputText.clear();
  InputState st;
  st.start = SecondsNow(door);
  frame.LastKeyTime = st.start;
  st.start_col = cur.CursorCol;
  Display(door, o.prompt,
          {.fore = o.prompt_fore, .back = o.prompt_back, .row = o.prompt_row, .col = o.prompt_col,
           .codes = true});

  while (true) {
    CheckTime(door);
    ServiceCarrierEvent(door);
    const int32_t now = SecondsNow(door);
    if (now % 30 == 0) {
      if (st.last_status_second != now) {
        StatusLine(door);
        st.last_status_second = now;
      }
    } else {
      st.last_status_second = -1;
    }

    int remote = 0;
    if (!door.caller.LocalMode) {
      if (port.NoCarrier() != 0) CarrierLost(door);
      remote = port.ReadChar();
    }
    const std::string local = con.ReadKey();
    const bool local_char = local.size() == 1 && static_cast<uint8_t>(local[0]) > 31;

    if (remote == kBackspace || local == "\b") {
      Backspace(door, o, st);
    } else if (remote == '\r' || local == "\r") {
      Finish(door, st);
      return;
    } else if (local_char || remote > 31) {
      const int ch = local_char ? static_cast<uint8_t>(local[0]) : remote;
      if (ch < 128) {
        frame.LastKeyTime = now;
        cur.RawEcho = true;
        if (o.max_length > 0 && AnswerLength(door, st) == static_cast<size_t>(o.max_length) &&
            o.return_when_full == 0) {
          Display(door, "", {.bell = true});
        } else {
          const std::string typed(1, static_cast<char>(ch));
          if (o.echo == 1) {
            Display(door, typed, {.fore = o.echo_fore, .back = o.echo_back,
                                  .row = cur.CursorRow, .col = cur.CursorCol});
          }
          cur.RawEcho = false;
          frame.InputText += typed;
          WordWrap(door, o, st);
          if (o.max_length > 0 && AnswerLength(door, st) >= static_cast<size_t>(o.max_length) &&
              o.return_when_full == 1) {
            Finish(door, st);
            return;
          }
        }
      }
    }

    if (!local.empty()) {
      frame.LastKeyTime = now;
      if (ServiceSysopKey(door, KeyCodeOf(door, local))) return;
    }

    if (o.timeout != 0 && SecondsSince(st.start, now) > std::abs(o.timeout)) {
      frame.InputText = "-1";
      return;
    }

    if (remote == 0 && local.empty()) WaitForKeys(door);
  }
}

void WaitForKeys(Door& door) {
  console::Console& con = door.sys.console;
  con.Flush(true);
  // Keys and hang-ups end the poll at once; the clock's next second is the soonest moment a
  // time limit, a prompt's time-out or the status line can change. Waking only then keeps a
  // waiting door, and hundreds of them, near no CPU at all. A lone ESC from the sysop becomes
  // the key ESC only after a short pause, which the wait must not outsleep.
  int timeout_ms = door.sys.clock.MsToNextSecond();
  const int settle_ms = con.SleepAtMostMs();
  if (settle_ms >= 0) timeout_ms = std::min(timeout_ms, settle_ms);
  door.sys.port.Wait(con.InputFd(), timeout_ms);
}

}  // namespace kestrel
