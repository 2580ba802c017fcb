// The one output path. Every text the door shows goes through Output, which alone decides where
// it goes: to the caller's line when a caller is on it, in the form the caller's terminal takes,
// and to the sysop's console when the console shows the call. Display and NewLines place,
// colour and centre texts on it and keep the output cursor; texts are CP437 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/utf8_caller.h"
#include "dropfile/caller_record.h"

namespace kestrel {

namespace console {
class Console;
}
namespace serial {
class SerialPort;
}

// Where the next text is placed on the caller's screen; the door frame also sets it directly
// before some prompts.
struct OutputCursor {
  int16_t CursorRow = 1;  // 1 to the caller's bottom row
  int16_t CursorCol = 1;  // 1-80
};

// A screen's height when nothing says otherwise.
inline constexpr int kDefaultScreenRows = 24;

// What the door frame does when the output path asks for it.
class OutputHooks {
 public:
  virtual ~OutputHooks() = default;
  // The boundary between two steps of the door frame, after each output call: where the
  // carrier event runs.
  virtual void StepBoundary() = 0;
  // The status rows drawn again (their time fields brought up to date) after a clear screen.
  virtual void RedrawStatusRows() = 0;
};

class Output {
 public:
  Output(const CallerRecord& caller, console::Console& console, serial::SerialPort& port);
  void SetHooks(OutputHooks* hooks) { hooks_ = hooks; }

  // Who takes what.
  bool CallerOnLine() const { return !caller_.LocalMode; }
  // The sysop's display is on and someone can see the console: only then is it drawn on, and
  // only then does its model stand for the caller's screen (a backspace's way back).
  bool ConsoleShown() const;
  bool CallerTakesAnsi() const { return caller_.AnsiActive; }
  bool CallerTakesColor() const { return caller_.GraphicsMode; }
  // The caller's terminal takes UTF-8 ("UTF8"): what it is sent and what it types.
  bool CallerTakesUtf8() const { return utf8_; }
  void SetCallerTakesUtf8(bool utf8) { utf8_ = utf8; }

  // Bytes for the caller, sent when a caller is on the line. The line gathers them into few
  // writes; every wait for a key or a pause sends them first.
  void ToCaller(std::string_view bytes);
  // Sends what the line has gathered now: at every wait, and before work that takes a while.
  // True when something had been given to the line since the last flush.
  bool Flush();
  // Sends what the line has gathered once it has waited a moment: long work calls it as it
  // goes, so one burst is one write unless the work between its texts is slow.
  void FlushIfDue();
  // Sends `bytes` in blocks of `block` bytes until, while the line is full, the caller or the
  // sysop (`console_fd`) is heard: then only the rest of the block under way follows. Returns
  // how many of `bytes` went, all of them when nothing was heard.
  size_t ToCallerUntilHeard(std::string_view bytes, size_t block, int console_fd);
  // Bytes for the console, written where its cursor stands when it shows the call.
  void ToConsole(std::string_view bytes);

  console::Console& console() { return console_; }

  // The caller's screen height, 8 to 255 rows, as the detection found it.
  void SetScreenRows(int rows) { screen_rows_ = rows; }
  int ScreenRows() const { return screen_rows_; }
  // The last row that text and prompts take on the caller's screen: 23 on 24 and 25 rows, as
  // the old door kept them; the row above the last on any other height. A line end from it
  // scrolls the screen by one row.
  int16_t BottomRow() const;
  // Where a row of the caller's screen is mirrored on the console's 23 text rows: the rows
  // past them on a tall screen share the console's last, which scrolls.
  static int16_t ConsoleRow(int16_t row) { return row < 23 ? row : 23; }

  // Flowing text a page at a time: before a row of text would push one the caller has not yet
  // had the chance to read off the top of the screen, `wait` is run (it shows a prompt and
  // waits for a key). Placed texts (a row or column given) are never held.
  void StartPaging(std::function<void()> wait);
  void StopPaging() { page_wait_ = nullptr; }
  bool Paging() const { return page_wait_ != nullptr; }
  // The caller has had the chance to read what is on the screen: a wait for a key, a clear.
  void MarkRead() { unread_rows_ = 0; }
  // Before flowing text that completes `rows` rows of the caller's screen.
  void BeforeRows(int rows);
  void RowsDone(int rows) { unread_rows_ += rows; }

  void StepBoundary();
  void RedrawStatusRows();

  OutputCursor cursor;

 private:
  const CallerRecord& caller_;
  console::Console& console_;
  serial::SerialPort& port_;
  OutputHooks* hooks_ = nullptr;
  bool utf8_ = false;
  int screen_rows_ = kDefaultScreenRows;
  bool unsent_ = false;  // bytes given to the line since the last Flush
  // Paging: the rows a page holds, the rows sent since the caller last could read, the wait.
  int page_rows_ = 0;
  int unread_rows_ = 0;
  std::function<void()> page_wait_;
  bool page_waiting_ = false;
  Utf8Encoder utf8_encoder_;
  std::string encoded_;  // reused for each text, so output allocates once
  // Of a text sent in blocks to a UTF-8 caller: where each block's bytes end in encoded_.
  std::vector<size_t> block_ends_;
};

struct DisplayOptions {
  int16_t fore = 0;    // PC colour 0-15
  int16_t back = 0;    // 0-7
  bool blink = false;  // the text outside coloured spans blinks
  bool bell = false;   // a bell follows the text to the caller (never the console)
  int16_t row = 0;     // non-zero: move the output cursor here first
  int16_t col = 0;
  bool line_end = false;  // one line break after the text
  bool centre = false;    // centre on the 80-column line
  bool codes = false;     // interpret colour codes
  bool raw = false;       // a typed character: colour codes printed literally
};

// Places `text` at the output cursor (moved first as the options say), coloured and centred,
// on both sides; the cursor then stands after it.
void Display(Output& out, std::string_view text, const DisplayOptions& options);

// `count` line breaks on both sides; nothing when it is below 1.
void NewLines(Output& out, int16_t count);

}  // namespace kestrel
