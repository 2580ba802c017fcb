// The sysop's local console as the PC had it: 80 x 25 cells of one CP437 byte and one text
// attribute (foreground bits 0-3, background bits 4-6, blink bit 7), a cursor, and a text area
// that scrolls while the rows below it stay. Bytes written to it are interpreted the way the
// PC's ANSI console driver did, which is not what an xterm does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::console {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kCells = kRows * kCols;

// ANSI colour numbers name the PC colours in another order (red and blue swap places): the map
// from one to the other is its own inverse.
inline constexpr int kAnsiPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A PC text attribute from a colour pair: foreground 0-15 (16-31: the same, blinking),
// background 0-7 (taken modulo 16, kept to 8 bits).
constexpr int16_t MakeAttribute(int16_t fore, int16_t back) {
  const int blink = (fore & 16) != 0 ? 128 : 0;
  const int value = blink | (((back % 16) * 16) & 0xFF) | (fore % 16);
  return static_cast<int16_t>(value & 0xFF);
}

// Row by row from row 1; the low byte of a cell is its character, the high byte its attribute.
using Snapshot = std::array<uint16_t, kCells>;

class Screen {
 public:
  Screen();

  // Writes bytes through the ANSI interpreter: H f A B C D s u 2J K m, CR LF BS TAB BEL;
  // every other byte (0-31, 127 and 128-255 included) is a glyph in a cell. The cursor wraps at
  // once after column 80; a line feed on the text area's last row scrolls it, and so does the
  // character that follows one written into its last cell. Unknown sequences are swallowed. A
  // sequence may be split across calls.
  void Write(std::string_view bytes);

  // 1-based; out-of-range values are clamped to the screen.
  void Locate(int row, int col);
  // The colour of following text, as the PC's COLOR statement: foreground 0-15, 16-31 for
  // blinking 0-15; background 0-7. Other values are folded into range. Shares the pen with
  // the `m` sequences.
  void SetColor(int fore, int back);
  // Restricts scrolling to rows top..bottom (1-based, inclusive); out-of-range pairs are ignored.
  // Below the area, wrapping and line feeds move down to row 25 without scrolling.
  void SetTextArea(int top, int bottom);
  // Fills the text area with blanks in the current attribute; cursor to its first row, column 1.
  void ClearTextArea();
  void ShowCursor(bool visible);

  // Direct cell write (block letters, status rows); does not move the cursor.
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);

  uint8_t CharAt(int row, int col) const;
  uint8_t AttrAt(int row, int col) const;
  // The 80 characters of a row.
  std::string RowText(int row) const;
  Snapshot Snap() const;

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool CursorVisible() const { return cursor_visible_; }
  uint8_t Attribute() const;
  int TextTop() const { return top_; }
  int TextBottom() const { return bottom_; }

  // Bit r-1 is set when row r changed since the last TakeDirtyRows().
  uint32_t TakeDirtyRows();

 private:
  void Glyph(uint8_t ch);
  void LineFeed();
  void ScrollTextArea();
  void Csi(uint8_t final);
  void Sgr();
  void CsiByte(uint8_t b);
  void Ground(uint8_t b);
  int Param(int i, int fallback) const;
  void Fill(int first_row, int last_row);
  void MarkRow(int row) { dirty_ |= 1u << (row - 1); }
  // Stores the printable bytes at the front of `bytes` that fit before the row's last cell;
  // their count, at least 1 (the caller makes sure the first one fits).
  size_t PlainRun(std::string_view bytes);

  // Row r's cells start at cells_[line_[r - 1] * kCols]: a scroll moves rows by renaming them.
  int Index(int row, int col) const { return line_[row - 1] * kCols + (col - 1); }

  std::array<uint16_t, kCells> cells_{};
  std::array<uint8_t, kRows> line_{};
  int row_ = 1, col_ = 1;
  int saved_row_ = 1, saved_col_ = 1;
  int top_ = 1, bottom_ = kRows;
  bool cursor_visible_ = true;
  // The last cell of the text area was written; the scroll waits for the next character.
  bool wrap_pending_ = false;
  // The pen: PC colours 0-7 plus intensity, blink and reverse.
  int fore_ = 7, back_ = 0;
  bool bright_ = false, blink_ = false, reverse_ = false;
  // Escape-sequence parser state.
  enum class State { kGround, kEscape, kCsi } state_ = State::kGround;
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 9999;
  static constexpr int kMaxSequenceLength = 64;
  std::array<int, kMaxParams> params_{};
  // Parameters seen so far; those past kMaxParams are dropped.
  int param_count_ = 0;
  int sequence_length_ = 0;
  // An intermediate byte or private marker: the sequence is not one the driver knew.
  bool foreign_sequence_ = false;
  uint32_t dirty_ = (1u << kRows) - 1;
};

}  // namespace kestrel::console
