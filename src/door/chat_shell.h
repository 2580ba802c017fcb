// The sysop's chat with the caller (F10) and shell (F5), and what puts the caller's screen back
// after them; both return into the waiting GetInput.
#pragma once

#include <cstdint>
#include <string>

#include "display/console/screen.h"

namespace kestrel {

class Door;

void SysopChat(Door& door);
void ShellOut(Door& door);

// Draws a saved console screen, rows 1 to 23, to both sides.
void RepaintScreen(Door& door, const console::Snapshot& snapshot);

// Where a prompt stood when the sysop's chat or shell took the screen over.
struct InterruptedPrompt {
  console::Snapshot screen{};
  int16_t row = 1, col = 1;  // the output cursor
};
// Saves the console screen and the output cursor; the half-typed answer stays with its own
// line input.
InterruptedPrompt SavePrompt(Door& door);
// Waits at an Enter prompt of its own, then draws the saved screen on both sides again with
// the cursor as it was.
void ResumePrompt(Door& door, const InterruptedPrompt& prompt);

}  // namespace kestrel
