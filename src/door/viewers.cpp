#include <algorithm>
#include <memory>
#include <string>

#include "display/clreol.h"
#include "display/console/console.h"
#include "display/display.h"
#include "display/primitives.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/text.h"
#include "serial/port.h"

namespace kestrel {
namespace {

constexpr int kPageLines = 21;
constexpr size_t kRawBlock = 256;
constexpr size_t kRawWindow = 64 * 1024;
// Blocks go out to the line together, up to this many bytes at once: the stop keys are still
// looked at before each block, and whatever was taken before a stop is sent.
constexpr size_t kRawBatch = 16 * kRawBlock;

void FileNotFound(Door& door) {
  NewLines(door, 1);
  Display(door, "File not found!", {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
  Delay(door, 2);
}

// Cursor moves and cursor save, in either case, mark a screen drawn for an ANSI terminal.
bool HasAnsiMark(const std::string& line) {
  const std::string upper = platform::ToUpper(line);
  for (size_t at = upper.find(kEsc); at != std::string::npos; at = upper.find(kEsc, at + 1)) {
    if (at + 2 < upper.size() && upper[at + 1] == '[' &&
        std::string_view("ABCDS").find(upper[at + 2]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool IsAnsiScreen(Door& door, const std::string& name) {
  std::unique_ptr<platform::TextReader> reader = door.sys.files.OpenText(name);
  std::string line;
  while (reader->ReadLine(line)) {
    if (HasAnsiMark(line)) return true;
  }
  return false;
}

bool StopsPicture(int byte) {
  const char upper = platform::AsciiUpper(static_cast<char>(byte));
  return upper == 'Q' || upper == 'X' || upper == ' ';
}

// The wait after a picture. It watches the time and the carrier as every other wait does, so a
// caller who walks away or hangs up does not hold the node.
void WaitAfterPicture(Door& door) {
  door.frame.LastKeyTime = SecondsNow(door);
  serial::SerialPort& port = door.sys.port;
  console::Console& con = door.sys.console;
  while (true) {
    CheckTime(door);
    ServiceCarrierEvent(door);
    int remote = 0;
    if (!door.caller.LocalMode) {
      if (port.NoCarrier() != 0) CarrierLost(door);
      remote = port.ReadChar();
      // The picture's own prompt asks for Enter.
      if (StopsPicture(remote) || remote == '\r') return;
    }
    if (!con.ReadKey().empty()) return;
    if (remote == 0) WaitForKeys(door);
  }
}

}  // namespace

void ShowTextFile(Door& door, std::string_view file_name, int16_t wait_after, int16_t clear_first) {
  const std::string name = platform::Trim(file_name);
  if (!door.sys.files.CanOpen(name)) {
    FileNotFound(door);
    return;
  }
  Guarded(door, 0, [&] {
    if (clear_first != 0) ClearScreen(door, 0);
    int page_lines = 1;
    const bool ansi_screen = IsAnsiScreen(door, name);
    std::unique_ptr<platform::TextReader> reader = door.sys.files.OpenText(name);
    console::Console& con = door.sys.console;
    OutputCursor& cur = door.cursor;
    const bool local = door.caller.LocalDisplay;
    const bool remote = !door.caller.LocalMode;
    std::string line;
    if (ansi_screen) {
      // The screen's lines go out joined, without their line ends.
      int lines = 0;
      while (reader->ReadLine(line)) {
        ++lines;
        if (local) con.Write(line);
        if (remote) door.sys.port.SendText(line);
        ServiceCarrierEvent(door);
      }
      if (local) con.Write(kCrLf);
      if (remote) door.sys.port.SendText(std::string(1, '\0'));
      cur.CursorRow = static_cast<int16_t>(std::clamp(lines, 1, 23));
    } else {
      while (reader->ReadLine(line)) {
        if (local) {
          con.SetColor(15, 0);
          con.Write(line + std::string(kCrLf));
        }
        if (remote) door.sys.port.SendText(line + '\0' + std::string(kCrLf));
        ServiceCarrierEvent(door);
        cur.CursorRow = static_cast<int16_t>(std::min(cur.CursorRow + 1, 23));
        cur.CursorCol = 1;
        if (++page_lines > kPageLines) {
          PressEnterOrExit(door);
          if (door.frame.InputText == "E" || door.frame.InputText == "e") break;
          page_lines = 1;
          ClearScreen(door, 0);
        }
      }
    }
    con.Flush();
  });
  if (wait_after != 0) PressEnter(door);
}

void ShowRawFile(Door& door, std::string_view file_name, int16_t mode) {
  const std::string name = platform::Trim(file_name);
  if (!door.sys.files.CanOpen(name)) {
    FileNotFound(door);
    return;
  }
  console::Console& con = door.sys.console;
  serial::SerialPort& port = door.sys.port;
  Guarded(door, 0, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(name, false);
    con.SetTextArea(1, console::kRows);
    const int64_t length = file->Size();
    int64_t position = 1;
    bool last = false;
    // The file is read a window at a time, not a read per block.
    std::string window;
    int64_t window_at = 0;
    std::string batch;
    const auto send_batch = [&] {
      if (!door.caller.LocalMode) port.SendText(batch);
      batch.clear();
      ServiceCarrierEvent(door);
    };
    while (!last && position <= length) {
      if (!door.caller.LocalMode && StopsPicture(port.ReadChar())) break;
      if (!con.ReadKey().empty()) break;
      int64_t count = static_cast<int64_t>(kRawBlock);
      if (position + static_cast<int64_t>(kRawBlock) > length) {
        // The file's last byte is never sent.
        count = length - position;
        last = true;
      }
      const int64_t from = position - 1;
      if (from < window_at || from + count > window_at + static_cast<int64_t>(window.size())) {
        window = file->ReadAt(from, kRawWindow);
        window_at = from;
      }
      const std::string_view block = std::string_view(window).substr(
          static_cast<size_t>(from - window_at), static_cast<size_t>(count));
      if (!last) position += static_cast<int64_t>(kRawBlock);
      if (door.caller.LocalDisplay) con.Write(block);
      batch += block;
      if (batch.size() >= kRawBatch) {
        con.Flush();
        send_batch();
      }
    }
    con.Flush();
    send_batch();
    con.SetTextArea(1, 23);
  });
  if (mode == 2) WaitAfterPicture(door);
}

}  // namespace kestrel
