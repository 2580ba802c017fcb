// The console interpreter: bytes written through it mixed with the model's direct calls, each
// picked by an input byte. A second screen gets the same writes cut into small pieces (a
// sequence may be split across calls) and must end up the same; the cursor and the text area
// must stay on the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/console/screen.h"
#include "fuzz_door.h"

namespace {

using kestrel::console::kCols;
using kestrel::console::kRows;
using kestrel::console::Screen;
using kestrel::fuzz::Check;

void CheckScreen(const Screen& s) {
  Check(s.CursorRow() >= 1 && s.CursorRow() <= kRows, "the cursor row left the screen");
  Check(s.CursorCol() >= 1 && s.CursorCol() <= kCols, "the cursor column left the screen");
  Check(s.TextTop() >= 1 && s.TextTop() <= s.TextBottom() && s.TextBottom() <= kRows,
        "the text area left the screen");
}

void CheckSame(const Screen& whole, const Screen& pieces) {
  Check(whole.Snap() == pieces.Snap(), "a write cut into pieces gave other cells");
  Check(whole.CursorRow() == pieces.CursorRow() && whole.CursorCol() == pieces.CursorCol(),
        "a write cut into pieces moved the cursor elsewhere");
  Check(whole.Attribute() == pieces.Attribute(), "a write cut into pieces left another colour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::fuzz::Input in(data, size);
  Screen whole, pieces;
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    switch (op % 12) {
      case 6: {
        // Rows and columns from one before the screen to one past it, and far off it.
        const int row = op & 0x80 ? in.Signed() * 100 : in.Byte() % (kRows + 2);
        const int col = op & 0x80 ? in.Signed() * 100 : in.Byte() % (kCols + 2);
        whole.Locate(row, col);
        pieces.Locate(row, col);
        break;
      }
      case 7: {
        const int top = in.Byte() % (kRows + 3) - 1;
        const int bottom = in.Byte() % (kRows + 3) - 1;
        whole.SetTextArea(top, bottom);
        pieces.SetTextArea(top, bottom);
        break;
      }
      case 8: {
        const int row = in.Byte() % (kRows + 2), col = in.Byte() % (kCols + 2);
        const uint8_t ch = in.Byte(), attr = in.Byte();
        whole.PutCell(row, col, ch, attr);
        pieces.PutCell(row, col, ch, attr);
        break;
      }
      case 9: {
        const int fore = op & 0x80 ? in.Int16() : in.Signed();
        const int back = in.Signed();
        whole.SetColor(fore, back);
        pieces.SetColor(fore, back);
        break;
      }
      case 10:
        whole.ClearTextArea();
        pieces.ClearTextArea();
        break;
      case 11:
        whole.ShowCursor(op & 0x80);
        pieces.ShowCursor(op & 0x80);
        whole.TakeDirtyRows();
        break;
      default: {
        // A write of up to 255 bytes; the second screen takes it in pieces of 1 to 8 bytes.
        const size_t piece = op / 32 + 1;
        const std::string_view bytes = in.Take(in.Byte());
        whole.Write(bytes);
        for (size_t at = 0; at < bytes.size(); at += piece) pieces.Write(bytes.substr(at, piece));
        break;
      }
    }
    CheckScreen(whole);
    CheckSame(whole, pieces);
  }
  for (int row = 1; row <= kRows; ++row) {
    Check(whole.RowText(row).size() == kCols, "a row is not 80 characters");
  }
  return 0;
}
