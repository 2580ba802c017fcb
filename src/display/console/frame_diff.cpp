#include "display/console/frame_diff.h"

#include "display/console/cp437.h"

namespace kestrel::console {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr uint32_t kAllRows = (1u << kRows) - 1;

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

void AppendPen(std::string& out, int attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  out += std::to_string((fg < 8 ? 30 : 90) + kAnsiPcColor[fg & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiPcColor[bg]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

// One cell drawn where the terminal's cursor and pen stand, moving and changing them as needed.
void DrawCell(FrameBytes& d, int r, int c, uint16_t cell) {
  if (d.cursor_shown != 0) {
    // A cursor dancing over the cells being drawn flickers.
    d.bytes += kHideCursor;
    d.cursor_shown = 0;
  }
  if (d.row != r || d.col != c) AppendMove(d.bytes, r, c);
  const int attr = cell >> 8;
  if (attr != d.attr) {
    AppendPen(d.bytes, attr);
    d.attr = attr;
  }
  d.bytes += cp437::ToUtf8(static_cast<uint8_t>(cell & 0xFF));
  d.row = r;
  d.col = c + 1;
  // After the last column terminals differ (pending wrap or not): position unknown.
  if (c == kCols) d.row = 0;
}

void PlaceCursor(FrameBytes& d, const NextFrame& next) {
  if (!next.cursor_visible) {
    if (d.cursor_shown != 0) {
      d.bytes += kHideCursor;
      d.cursor_shown = 0;
    }
    return;
  }
  if (d.row != next.cursor_row || d.col != next.cursor_col) {
    AppendMove(d.bytes, next.cursor_row, next.cursor_col);
    d.row = next.cursor_row;
    d.col = next.cursor_col;
  }
  if (d.cursor_shown != 1) {
    d.bytes += kShowCursor;
    d.cursor_shown = 1;
  }
}

}  // namespace

FrameBytes DiffFrame(const ShownFrame& shown, const NextFrame& next) {
  FrameBytes d;
  d.row = shown.row;
  d.col = shown.col;
  d.attr = shown.attr;
  d.cursor_shown = shown.cursor_shown;
  uint32_t rows = next.dirty_rows | shown.stale_rows;
  const bool full = !shown.valid;
  if (full) {
    // The terminal may have been resized or scribbled on: start from a known state.
    d.bytes += "\x1b[0m\x1b[H\x1b[2J";
    d.repaint_prefix = d.bytes.size();
    rows = kAllRows;
    d.row = d.col = 1;
    d.attr = -1;
  }
  for (int r = 1; r <= kRows; ++r) {
    if ((rows & (1u << (r - 1))) == 0) continue;
    for (int c = 1; c <= kCols; ++c) {
      const int i = (r - 1) * kCols + (c - 1);
      const uint16_t cell = next.cells[i];
      if (!full && !shown.stale[i] && cell == shown.cells[i]) continue;
      DrawCell(d, r, c, cell);
      d.drawn.push_back({i, d.bytes.size()});
    }
  }
  PlaceCursor(d, next);
  return d;
}

void Settle(ShownFrame& shown, const FrameBytes& diff, const Snapshot& cells, size_t sent) {
  if (sent == diff.bytes.size()) {
    for (const FrameBytes::Drawn& d : diff.drawn) shown.cells[d.cell] = cells[d.cell];
    shown.stale.reset();
    shown.stale_rows = 0;
    shown.valid = true;
    shown.row = diff.row;
    shown.col = diff.col;
    shown.attr = diff.attr;
    shown.cursor_shown = diff.cursor_shown;
    return;
  }
  // Cut short: keep what arrived so a slow terminal still catches up over a few draws. Where
  // the cut fell, the terminal's cursor and pen are unknown; the next draw begins with ESC,
  // which ends any sequence left half-sent.
  shown.row = 0;
  shown.col = diff.col;
  shown.attr = -1;
  shown.cursor_shown = -1;
  if (sent < diff.repaint_prefix) return;
  shown.valid = true;
  for (const FrameBytes::Drawn& d : diff.drawn) {
    if (d.end <= sent) {
      shown.cells[d.cell] = cells[d.cell];
      shown.stale[d.cell] = false;
    } else {
      shown.stale[d.cell] = true;
      shown.stale_rows |= 1u << (d.cell / kCols);
    }
  }
}

}  // namespace kestrel::console
