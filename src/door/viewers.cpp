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
#include "door/pauses.h"
#include "door/prompts.h"
#include "door/wait.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/text.h"
#include "serial/port.h"

namespace kestrel {
namespace {

constexpr size_t kRawBlock = 256;
// A picture is read and handed to the line this much at a time.
constexpr size_t kRawBatch = 64 * 1024;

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

// The wait after a picture, in the one wait: a caller who walks away or hangs up does not hold
// the node.
void WaitAfterPicture(Door& door) {
  PictureDone(door, false);
  door.out.MarkRead();
  door.frame.LastKeyTime = SecondsNow(door);
  Wait(door, {}, [](const Heard& keys) {
    return StopsPicture(keys.remote) || keys.remote == '\r' || !keys.local.empty();
  });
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
    EndIfCallOver(door);
  }
  out.ToConsole(kCrLf);
  // The NUL that ends a text file's lines for the caller is the old door's own byte: terminals
  // show nothing for it, and boards' captures of a call are compared byte for byte.
  out.ToCaller(std::string(1, '\0'));
  out.cursor.CursorRow = static_cast<int16_t>(std::clamp<int>(lines, 1, out.BottomRow()));
  // The screen's last row is its own: a prompt after it scrolls rather than covering it.
  out.cursor.CursorCol = 80;
}

// Plain lines a page at a time, each page ended by the prompt that can stop the file: as many
// lines as stand above a blank row and the prompt on the bottom row (21 on 24 and 25 rows).
void ShowPages(Door& door, platform::TextReader& reader) {
  Output& out = door.out;
  OutputCursor& cur = out.cursor;
  const int16_t bottom = out.BottomRow();
  const int page = std::max(bottom - 2, 1);
  int page_lines = 1;
  std::string line;
  while (reader.ReadLine(line)) {
    if (out.ConsoleShown()) door.sys.console.SetColor(15, 0);
    out.ToConsole(line + std::string(kCrLf));
    out.ToCaller(line + '\0' + std::string(kCrLf));  // the NUL as after an ANSI screen
    ServiceCarrierEvent(door);
    cur.CursorRow = std::min<int16_t>(cur.CursorRow + 1, bottom);
    cur.CursorCol = 1;
    if (++page_lines > page) {
      if (PressEnterOrExit(door)) break;
      page_lines = 1;
      ClearScreen(out);
    }
  }
}

// Sends the picture in blocks until its last byte but one, or until either side stops it. The
// blocks go out in batches as large as the line takes, the call looked at between them; the stop
// keys are looked at before each block, and while the line is full: whatever block is under way
// when a key comes is finished.
void SendPicture(Door& door, platform::BinaryFile& file) {
  Output& out = door.out;
  console::Console& con = door.sys.console;
  const int64_t length = file.Size();
  // The last byte is never sent; `at` is where the next block starts.
  const int64_t end = std::max<int64_t>(length - 1, 0);
  int64_t at = 0;
  bool last = length <= 0;
  std::string batch;
  while (!last) {
    // Between batches: the call may be over (the time limit holds here as at a prompt).
    WaitPass(door, {.listen = Listen::kNothing, .sleep = false});
    // Each block's stop check before it; a block that reaches the end is the last, an empty one
    // among them (a 257-byte file: 256 bytes, then none).
    int64_t batch_end = at;
    bool stop = false;
    while (!last && batch_end - at < static_cast<int64_t>(kRawBatch)) {
      const Heard keys = ReadKeys(door);
      if (StopsPicture(keys.remote) || !keys.local.empty()) {
        stop = true;
        break;
      }
      last = batch_end + static_cast<int64_t>(kRawBlock) > end;
      batch_end = last ? end : batch_end + static_cast<int64_t>(kRawBlock);
    }
    if (batch_end > at) {
      const auto wanted = static_cast<size_t>(batch_end - at);
      file.ReadInto(at, wanted, batch);
      const size_t sent = out.ToCallerUntilHeard(batch, kRawBlock, con.InputFd());
      out.ToConsole(std::string_view(batch).substr(0, sent));
      con.Flush();
      at += static_cast<int64_t>(sent);
      if (sent < batch.size()) {
        last = false;  // heard while the line was full: the next look says what next
      } else if (batch.size() < wanted) {
        last = true;  // the file was cut short while it was shown
      }
    }
    if (stop) break;
  }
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
