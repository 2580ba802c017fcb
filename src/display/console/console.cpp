#include "display/console/console.h"

namespace kestrel::console {

Console::Console(std::unique_ptr<FrontEnd> front_end) : front_end_(std::move(front_end)) {
  if (!front_end_) front_end_ = std::make_unique<HeadlessFrontEnd>();
}

Console::Console(Seating seating)
    : front_end_(std::make_unique<HeadlessFrontEnd>()), seating_(std::move(seating)) {}

void Console::Seat(const CallersLine& callers_line) {
  if (!seating_) return;
  const Seating seating = std::move(seating_);
  seating_ = nullptr;
  std::unique_ptr<FrontEnd> front_end = seating(callers_line);
  if (!front_end) {
    watched_ = false;
    return;
  }
  front_end_ = std::move(front_end);
  front_end_->Render(screen_, true);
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
