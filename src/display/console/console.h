// The local console the door draws on: the cell model plus a front end that shows it to the
// sysop and reads the sysop's keys. The door only ever talks to Console.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "display/console/screen.h"

namespace kestrel::console {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Brings the real display up to date with `screen`; `force` draws now even when a recent
  // draw makes it tempting to wait.
  virtual void Render(Screen& screen, bool force) = 0;
  // One key without blocking: "" when none, one byte for an ordinary key, or character 0
  // followed by the PC scan code for an extended key.
  virtual std::string ReadKey() = 0;
  // The descriptor the door's wait should poll for keys; -1 when no keys can come.
  virtual int InputFd() const = 0;
  // Whether a sysop at this console can type at all.
  virtual bool HasKeyboard() const { return InputFd() >= 0; }
  // How long the door's wait may sleep before ReadKey has a key to give without new input (a
  // lone ESC becoming the key ESC); -1 for as long as it likes.
  virtual int SleepAtMostMs() const { return -1; }
  virtual void Beep() = 0;
  // Puts the terminal in its normal mode (for the shell) and back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The terminal's input and output descriptors, for the sysop's shell; -1 when there is none.
  virtual int TerminalIn() const { return -1; }
  virtual int TerminalOut() const { return -1; }
};

// Keeps the model and reads no keys: a console nobody watches.
class HeadlessFrontEnd final : public FrontEnd {
 public:
  void Render(Screen&, bool) override {}
  std::string ReadKey() override { return {}; }
  int InputFd() const override { return -1; }
  void Beep() override {}
  void Suspend() override {}
  void Resume() override {}
};

class Console {
 public:
  // True for a descriptor that reaches the caller's line.
  using CallersLine = std::function<bool(int fd)>;
  // Makes the front end once the caller's line is known.
  using Seating = std::function<std::unique_ptr<FrontEnd>(const CallersLine&)>;

  explicit Console(std::unique_ptr<FrontEnd> front_end);
  // A console whose front end waits for Seat: until then nothing is drawn and no key read, so
  // that no byte of it reaches a terminal that turns out to be the caller's.
  explicit Console(Seating seating);

  // Puts the waiting front end in place and draws the whole screen on it; later calls, and a
  // console made with its front end, change nothing. A seating that gives no front end leaves
  // the console unwatched: nobody will see its model, which is no longer kept.
  void Seat(const CallersLine& callers_line);
  bool Watched() const { return watched_; }

  // Model operations; see Screen.
  void Write(std::string_view bytes) {
    if (watched_) screen_.Write(bytes);
  }
  void Locate(int row, int col) {
    if (watched_) screen_.Locate(row, col);
  }
  void SetColor(int fore, int back) {
    if (watched_) screen_.SetColor(fore, back);
  }
  void SetTextArea(int top, int bottom) {
    if (watched_) screen_.SetTextArea(top, bottom);
  }
  void ClearTextArea() {
    if (watched_) screen_.ClearTextArea();
  }
  void ShowCursor(bool visible) {
    if (watched_) screen_.ShowCursor(visible);
  }
  void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
    if (watched_) screen_.PutCell(row, col, ch, attr);
  }
  // The 2000 cells, as before the sysop's shell and chat take the screen over.
  Snapshot ScreenSave() const { return screen_.Snap(); }
  const Screen& screen() const { return screen_; }

  void Flush(bool force = false) { front_end_->Render(screen_, force); }
  std::string ReadKey() { return front_end_->ReadKey(); }
  int InputFd() const { return front_end_->InputFd(); }
  bool HasKeyboard() const { return front_end_->HasKeyboard(); }
  int SleepAtMostMs() const { return front_end_->SleepAtMostMs(); }
  void Beep() { front_end_->Beep(); }
  int TerminalIn() const { return front_end_->TerminalIn(); }
  int TerminalOut() const { return front_end_->TerminalOut(); }
  void Suspend() {
    front_end_->Render(screen_, true);
    front_end_->Suspend();
  }
  void Resume() {
    front_end_->Resume();
    front_end_->Render(screen_, true);
  }

 private:
  Screen screen_;
  std::unique_ptr<FrontEnd> front_end_;
  Seating seating_;
  bool watched_ = true;
};

struct CellPosition {
  int16_t row;
  int16_t col;
};

// The console's own backspace: erases the character before the cursor (at column 1, the last
// one of the row above; at row 1, column 1 nothing moves) and returns where the cursor went.
CellPosition LocalBackspace(Console& con);

}  // namespace kestrel::console
