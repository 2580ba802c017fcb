// Banner letters on the local console, as the error trap's "ERROR!".
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

namespace console {
class Console;
}

// Draws `text` in 8 x 8 block letters with its top-left cell at (`row`, `col`), 1-based, one
// 8-column cell per character. Every set pixel becomes the first character of `fill` (the full
// block, 219, when `fill` is empty) in the low 8 bits of `attribute`; clear pixels and cells off
// the screen are left alone. Touches only the local console.
void BigText(console::Console& console, std::string_view text, std::string_view fill, int16_t row,
             int16_t col, int16_t attribute);

}  // namespace kestrel
