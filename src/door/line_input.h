// Line input: the one place the door edits an answer from the caller's and the sysop's keys,
// with the sysop's function keys and the time watch serviced while it waits. A wait that finds
// the call over throws CallEnd.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

class Door;

// The values of one line input.
struct InputOptions {
  int16_t max_length = 0;  // most characters, wrapped lines included; 0 = no limit
  int32_t timeout = 0;     // seconds (absolute value); 0 = never
  int16_t echo_fore = 15;
  int16_t echo_back = 0;
  bool return_when_full = false;  // done as soon as the answer is full; else refused with a bell
  std::string_view prompt = {};   // colour codes interpreted
  int16_t prompt_fore = 15;
  int16_t prompt_back = 0;
  int16_t prompt_row = 0;  // 0 = current row
  int16_t prompt_col = 0;  // 0 = current column
  bool echo = true;        // typed characters are echoed
  bool line_end = true;    // a line break once the answer is done (the prompts leave it out)
};

// Edits one answer and returns it; nothing after a time-out. Re-entrant: chat calls it from
// inside itself. Eight calls deep, the shell and chat keys are ignored, so no run of keys nests
// calls until the stack is gone.
std::optional<std::string> GetInput(Door& door, const InputOptions& options);

// The caller's next byte as a key (0 when none): cursor reports never come out of here.
int ReadCallerByte(Door& door);

// What one pass of a wait for keys found, after the time watch and the carrier event ran: at
// most one byte from the caller (0 for none) and one key from the sysop ("" for none).
struct Keys {
  int remote = 0;
  std::string local;
  bool None() const { return remote == 0 && local.empty(); }
};
Keys PollKeys(Door& door);

// A waiting loop's pause when neither side typed: the console brought up to date, then sleep
// until a key or byte comes, the line hangs up, or the clock reaches its next second.
void WaitForKeys(Door& door);

// Code of the first character + 256 x code of the second (a missing one counts 0).
int16_t KeyCodeOf(std::string_view key);

}  // namespace kestrel
