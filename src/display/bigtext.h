// Banner letters on the local console, as the error trap's "ERROR!".
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

class Door;

// Draws `text` in 8 x 8 block letters with its top-left cell at (`row`, `col`), 1-based, one
// 8-column cell per character. Every set pixel becomes the first character of `fill` (the full
// block, 219, when `fill` is empty) in the low 8 bits of `attribute`; clear pixels and cells off
// the screen are left alone. Touches only the local console.
void BigText(Door& door, std::string_view text, std::string_view fill, int16_t row, int16_t col,
             int16_t attribute);

// The console's error screen: the text area cleared in grey on black, a beep, "ERROR!" in
// block letters from row 8, column 20, and the cursor at row 20, column 20 for the message.
void ErrorBanner(Door& door);

}  // namespace kestrel
