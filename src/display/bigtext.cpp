#include "display/bigtext.h"

#include "display/console/console.h"
#include "display/font8x8.h"

namespace kestrel {

void BigText(console::Console& console, std::string_view text, std::string_view fill, int16_t row,
             int16_t col, int16_t attribute) {
  if (text.empty()) return;
  const uint8_t ch = fill.empty() ? 219 : static_cast<uint8_t>(fill.front());
  const auto attr = static_cast<uint8_t>(attribute & 0xFF);
  for (int g = 0; g < 8; ++g) {
    const int r = row + g;
    if (r < 1 || r > console::kRows) continue;
    // Stopping at the right edge keeps `left` small whatever the text's length; PutCell skips
    // the cells of a letter that hang off either edge.
    int left = col;
    for (char c : text) {
      if (left > console::kCols) break;
      const uint8_t bits = Glyph8x8(static_cast<uint8_t>(c))[g];
      for (int p = 0; p < 8; ++p) {
        if (bits & (0x80 >> p)) console.PutCell(r, left + p, ch, attr);
      }
      left += 8;
    }
  }
}

}  // namespace kestrel
