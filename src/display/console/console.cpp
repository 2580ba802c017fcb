#include "display/console/console.h"

namespace kestrel::console {

Console::Console(std::unique_ptr<FrontEnd> front_end) : front_end_(std::move(front_end)) {
  if (!front_end_) front_end_ = std::make_unique<HeadlessFrontEnd>();
}

CellPosition LocalBackspace(Console& con) {
  int r = con.screen().CursorRow();
  int c = con.screen().CursorCol();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = kCols;
  }
  con.Locate(r, c);
  con.Write(" ");
  return {static_cast<int16_t>(r), static_cast<int16_t>(c)};
}

}  // namespace kestrel::console
