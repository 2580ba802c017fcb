#include "display/primitives.h"

#include "display/console/console.h"
#include "door/door.h"
#include "platform/clock.h"

namespace kestrel {

void Delay(Door& door, int16_t count) {
  if (count <= 0) return;
  door.sys.console.Flush(true);
  // 18 ticks at 18.2 Hz.
  door.sys.clock.SleepMs(int64_t{count} * 18 * 10000 / 182);
}

void LocalBackspace(Door& door, int16_t& row, int16_t& col) {
  console::Console& con = door.sys.console;
  int r = con.screen().CursorRow();
  int c = con.screen().CursorCol();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = console::kCols;
  }
  con.Locate(r, c);
  con.Write(" ");
  row = static_cast<int16_t>(r);
  col = static_cast<int16_t>(c);
}

void MakeAttribute(int16_t fore, int16_t back, int16_t& attribute) {
  const int blink = (fore & 16) != 0 ? 128 : 0;
  const int value = blink | (((back % 16) * 16) & 0xFF) | (fore % 16);
  attribute = static_cast<int16_t>(value & 0xFF);
}

void SplitAttribute(int16_t& fore, int16_t& back, int16_t attribute) {
  fore = static_cast<int16_t>(attribute % 16 + ((attribute & 128) != 0 ? 16 : 0));
  back = static_cast<int16_t>((attribute >> 4) & 7);
}

}  // namespace kestrel
