// The file viewers: text files a page at a time or as ANSI screens, and pictures in blocks.
#pragma once

#include <string_view>

namespace kestrel {

class Door;

// Shows a text file, plain lines a page at the caller's height or an ANSI screen whole.
// `wait_after`: PressEnter at the end; `clear_first`: ClearScreen before.
void ShowTextFile(Door& door, std::string_view name, bool wait_after, bool clear_first);

// Streams a picture in 256-byte blocks that either side can stop, then waits for a key.
void ShowRawFile(Door& door, std::string_view name);

}  // namespace kestrel
