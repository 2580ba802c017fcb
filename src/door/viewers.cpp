#include "door/viewers.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/color_codes.h"
#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/call_end.h"
#include "door/door.h"
#include "door/error_trap.h"
#include "door/line_input.h"
#include "door/pauses.h"
#include "door/prompts.h"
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
  NewLines(door.out, 1);
  Display(door.out, "File not found!",
          {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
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

constexpr std::string_view kPictureDone = " Press (ENTER), Q, X or SPACE to Continue ";

// The way on, on the caller's bottom row whatever its height (a picture may clear the screen
// or fill it), and on the console's last text row; `erase` takes it away again.
void PictureDone(Door& door, bool erase) {
  Output& out = door.out;
  const std::string esc(1, kEsc);
  const auto col = static_cast<int16_t>((80 - kPictureDone.size()) / 2);
  std::string prompt;
  if (!erase) prompt = AnsiColorSequence(out.CallerTakesColor(), 12, 0) + std::string(kPictureDone);
  std::string bottom = esc + "[0m" + esc + "[255;1H" + esc + "[2K";
  if (!erase) bottom += esc + "[255;" + std::to_string(col) + "H" + prompt + esc + "[0m";
  out.ToCaller(bottom);
  if (!out.ConsoleShown()) return;
  console::Console& con = door.sys.console;
  con.Locate(23, 1);
  out.ToConsole(esc + "[0m" + esc + "[K");
  if (!erase) {
    con.Locate(23, col);
    out.ToConsole(prompt + esc + "[0m");
  }
  con.Flush();
}

// The wait after a picture. It watches the time and the carrier as every other wait does, so a
// caller who walks away or hangs up does not hold the node.
void WaitAfterPicture(Door& door) {
  PictureDone(door, false);
  door.out.MarkRead();
  door.frame.LastKeyTime = SecondsNow(door);
  while (true) {
    const Keys keys = PollKeys(door);
    if (StopsPicture(keys.remote) || keys.remote == '\r' || !keys.local.empty()) break;
    if (keys.None()) WaitForKeys(door);
  }
  PictureDone(door, true);
}

// An ANSI screen's lines go out joined, without their line ends.
void ShowAnsiScreen(Door& door, platform::TextReader& reader) {
  Output& out = door.out;
  int lines = 0;
  std::string line;
  while (reader.ReadLine(line)) {
    ++lines;
    out.ToConsole(line);
    out.ToCaller(line);
    ServiceCarrierEvent(door);
  }
  out.ToConsole(kCrLf);
  // The NUL that ends a text file's lines for the caller is the old door's own byte: terminals
  // show nothing for it, and boards' captures of a call are compared byte for byte.
  out.ToCaller(std::string(1, '\0'));
  out.cursor.CursorRow = static_cast<int16_t>(std::clamp(lines, 1, 23));
  // The screen's last row is its own: a prompt after it scrolls rather than covering it.
  out.cursor.CursorCol = 80;
}

// Plain lines, 21 a page, each page ended by the prompt that can stop the file.
void ShowPages(Door& door, platform::TextReader& reader) {
  Output& out = door.out;
  OutputCursor& cur = out.cursor;
  int page_lines = 1;
  std::string line;
  while (reader.ReadLine(line)) {
    if (out.ConsoleShown()) door.sys.console.SetColor(15, 0);
    out.ToConsole(line + std::string(kCrLf));
    out.ToCaller(line + '\0' + std::string(kCrLf));  // the NUL as after an ANSI screen
    ServiceCarrierEvent(door);
    cur.CursorRow = static_cast<int16_t>(std::min(cur.CursorRow + 1, 23));
    cur.CursorCol = 1;
    if (++page_lines > kPageLines) {
      if (PressEnterOrExit(door)) break;
      page_lines = 1;
      ClearScreen(out);
    }
  }
}

// Sends the picture in blocks until its last byte but one, or until either side stops it.
void SendPicture(Door& door, platform::BinaryFile& file) {
  Output& out = door.out;
  console::Console& con = door.sys.console;
  const int64_t length = file.Size();
  int64_t position = 1;
  bool last = false;
  // The file is read a window at a time, not a read per block.
  std::string window;
  int64_t window_at = 0;
  std::string batch;
  const auto send_batch = [&] {
    out.ToCaller(batch);
    batch.clear();
    ServiceCarrierEvent(door);
  };
  while (!last && position <= length) {
    if (out.CallerOnLine() && StopsPicture(ReadCallerByte(door))) break;
    if (!con.ReadKey().empty()) break;
    int64_t count = static_cast<int64_t>(kRawBlock);
    if (position + static_cast<int64_t>(kRawBlock) > length) {
      // The file's last byte is never sent.
      count = length - position;
      last = true;
    }
    const int64_t from = position - 1;
    if (from < window_at || from + count > window_at + static_cast<int64_t>(window.size())) {
      window = file.ReadAt(from, kRawWindow);
      window_at = from;
    }
    const std::string_view block = std::string_view(window).substr(
        static_cast<size_t>(from - window_at), static_cast<size_t>(count));
    if (!last) position += static_cast<int64_t>(kRawBlock);
    out.ToConsole(block);
    batch += block;
    if (batch.size() >= kRawBatch) {
      con.Flush();
      send_batch();
    }
  }
  con.Flush();
  send_batch();
}

}  // namespace

void ShowTextFile(Door& door, std::string_view file_name, bool wait_after, bool clear_first) {
  const std::string name = platform::Trim(file_name);
  if (!door.sys.files.CanOpen(name)) {
    FileNotFound(door);
    return;
  }
  Guarded(door, 0, [&] {
    if (clear_first) ClearScreen(door.out);
    const bool ansi_screen = IsAnsiScreen(door, name);
    std::unique_ptr<platform::TextReader> reader = door.sys.files.OpenText(name);
    if (ansi_screen) {
      ShowAnsiScreen(door, *reader);
    } else {
      ShowPages(door, *reader);
    }
    door.sys.console.Flush();
  });
  if (wait_after) PressEnter(door);
}

void ShowRawFile(Door& door, std::string_view file_name) {
  const std::string name = platform::Trim(file_name);
  if (!door.sys.files.CanOpen(name)) {
    FileNotFound(door);
    return;
  }
  console::Console& con = door.sys.console;
  Guarded(door, 0, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(name, false);
    con.SetTextArea(1, console::kRows);
    SendPicture(door, *file);
    con.SetTextArea(1, 23);
  });
  WaitAfterPicture(door);
}

}  // namespace kestrel
