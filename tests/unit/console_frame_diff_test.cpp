// The frame diff: the bytes between what the terminal shows and the console's next frame.
#include <gtest/gtest.h>

#include "display/console/frame_diff.h"
#include "display/console/screen.h"

namespace kestrel::console {
namespace {

uint16_t Cell(char c, uint8_t attr) {
  return static_cast<uint16_t>(uint8_t(c) | attr << 8);
}

TEST(FrameDiffTest, OnlyTheChangedCellsAndACutShortDrawCatchesUp) {
  Snapshot cells{};
  cells.fill(Cell(' ', 0x07));
  ShownFrame shown;
  const FrameBytes first = DiffFrame(shown, {cells, 0, 1, 1, false});
  EXPECT_EQ(first.bytes.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "the first draw repaints all";
  EXPECT_EQ(first.drawn.size(), static_cast<size_t>(kCells));
  Settle(shown, first, cells, first.bytes.size());
  EXPECT_TRUE(DiffFrame(shown, {cells, ~0u, 1, 1, false}).bytes.empty());

  cells[2 * kCols + 4] = Cell('a', 0x1E);  // row 3, column 5: yellow on blue
  cells[2 * kCols + 5] = Cell('b', 0x1E);
  const FrameBytes two = DiffFrame(shown, {cells, 1u << 2, 1, 1, false});
  EXPECT_EQ(two.bytes, "\x1b[3;5H\x1b[0;93;44mab");
  // Only the move and the first letter arrive: the second is drawn next time, where the cursor
  // and pen are no longer known.
  Settle(shown, two, cells, two.bytes.size() - 1);
  const FrameBytes rest = DiffFrame(shown, {cells, 0, 1, 1, false});
  EXPECT_EQ(rest.bytes, "\x1b[?25l\x1b[3;6H\x1b[0;93;44mb");
}

}  // namespace
}  // namespace kestrel::console
