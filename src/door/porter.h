// The PORTER module: the door frame around the digest. Start-up, the orderly end, the time and
// carrier watch and ANSI detection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "display/console/screen.h"
#include "dropfile/caller_record.h"

namespace kestrel {

class Door;

// Reads the command line and configuration, fills the caller record, settles local or remote
// operation, draws the status rows, opens the port and arms the carrier handler. Returns only
// on success; every failure ends the program.
void OpenDoor(Door& door);

// Opens the caller's port as start-up does (through the board's connection with "FD", else the
// device), ending the door with "Fossil driver not initialized!" when the connection is not there.
void OpenCallerPort(Door& door);

// The single way out once start-up has begun: farewell texts for mode "Y" (any case), the
// drop file written back, the port released, exit code 0. Never returns.
[[noreturn]] void CloseDoor(Door& door, std::string_view mode);

// Ends the call after the caller hung up. Never returns.
[[noreturn]] void CarrierLost(Door& door);

// The boundary between two of the door frame's steps: runs CarrierLost when the line is gone
// (and the handler is armed) or the process was asked to end.
void ServiceCarrierEvent(Door& door);

// Asks the caller's terminal for a cursor report and switches AnsiActive on when it answers.
void DetectAnsi(Door& door);

// Seconds since midnight.
int32_t SecondsNow(Door& door);

// The values of one line input.
struct InputOptions {
  int16_t max_length = 0;        // most characters, wrapped lines included; 0 = no limit
  int32_t timeout = 0;           // seconds (absolute value); 0 = never
  int16_t echo_fore = 15;
  int16_t echo_back = 0;
  bool return_when_full = false;  // done as soon as the answer is full; else refused with a bell
  std::string_view prompt = {};  // colour codes interpreted
  int16_t prompt_fore = 15;
  int16_t prompt_back = 0;
  int16_t prompt_row = 0;        // 0 = current row
  int16_t prompt_col = 0;        // 0 = current column
  bool echo = true;              // typed characters are echoed
};

// The one place the door waits for a key: edits one answer from the caller's and the sysop's
// keys, services the sysop keys and the time watch, and leaves the answer in InputText ("-1"
// after a time-out). Re-entrant: chat calls it from inside itself. Eight calls deep, the shell
// and chat keys are ignored, so no run of keys nests calls until the stack is gone.
void GetInput(Door& door, const InputOptions& options);

// A waiting loop's pause when neither side typed: the console brought up to date, then sleep
// until a key or byte comes, the line hangs up, or the clock reaches its next second.
void WaitForKeys(Door& door);

// Code of the first character + 256 x code of the second (a missing one counts 0); also stored
// in KeyCode.
int16_t KeyCodeOf(Door& door, std::string_view key);

// Draws a saved console screen, rows 1 to 23, to both sides.
void RepaintScreen(Door& door, const console::Snapshot& snapshot);

// Where a prompt stood when the sysop's chat or shell took the screen over.
struct InterruptedPrompt {
  console::Snapshot screen{};
  int16_t row = 1, col = 1;  // the output cursor
  std::string answer;        // typed so far
  int16_t skip_newline = 0;  // the prompt's own wish to skip its line end
};
// Saves the console screen, the output cursor, the answer and the line-end flag.
InterruptedPrompt SavePrompt(Door& door);
// Waits at an Enter prompt of its own, then draws the saved screen on both sides again with
// the cursor, the half-typed answer and the flag as they were.
void ResumePrompt(Door& door, const InterruptedPrompt& prompt);

// Ends the call on keyboard inactivity or an exhausted time limit; refreshes the port of an
// idle remote caller.
void CheckTime(Door& door);

// The two "press Enter" prompts on the bottom line; the answer is left in InputText.
void PressEnter(Door& door);
void PressEnterOrExit(Door& door);

// Shows a text file, 21 plain lines a page or an ANSI screen whole. `wait_after`: PressEnter at
// the end; `clear_first`: ClearScreen before.
void ShowTextFile(Door& door, std::string_view name, int16_t wait_after, int16_t clear_first);

// Streams a picture in 256-byte blocks that either side can stop; mode 2 waits for a key after.
void ShowRawFile(Door& door, std::string_view name, int16_t mode);

// The sysop's chat with the caller (F10) and shell (F5); both return into the waiting GetInput.
void SysopChat(Door& door);
void ShellToDos(Door& door);

}  // namespace kestrel
