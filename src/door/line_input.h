// Line input: the one place the door edits an answer from the caller's and the sysop's keys,
// with the sysop's function keys serviced while it waits in the one wait, which throws CallEnd
// once the call is over.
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

}  // namespace kestrel
