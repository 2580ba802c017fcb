// The 8 x 8 glyphs of the banner letters: a font of our own for the printable ASCII range of the
// PC character set.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

// Rows top to bottom, most significant bit leftmost. Blank, digits, letters and the ASCII
// punctuation have glyphs; every other byte is blank. No glyph uses the rightmost column, and no
// capital or digit the bottom row, so neighbouring letters never touch.
const std::array<uint8_t, 8>& Glyph8x8(uint8_t ch);

}  // namespace kestrel
