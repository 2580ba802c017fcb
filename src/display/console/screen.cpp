#include "display/console/screen.h"

#include <algorithm>

#include "platform/ascii.h"

namespace kestrel::console {
namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kLightGreyOnBlack = 0x07;

uint16_t Cell(uint8_t ch, uint8_t attr) {
  return static_cast<uint16_t>(ch | (attr << 8));
}

// Folds any integer into 0..n-1, negatives included.
int Fold(int value, int n) {
  return ((value % n) + n) % n;
}

}  // namespace

Screen::Screen() {
  cells_.fill(Cell(kBlank, kLightGreyOnBlack));
  for (int r = 0; r < kRows; ++r) line_[r] = static_cast<uint8_t>(r);
}

void Screen::Write(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    switch (state_) {
      case State::kGround:
        if (b >= 0x20 && !wrap_pending_ && col_ < kCols) {
          i += PlainRun(bytes.substr(i)) - 1;
        } else {
          Ground(b);
        }
        break;
      case State::kEscape:
        // Only CSI sequences were known; ESC and any other byte vanish together.
        if (b == '[') {
          state_ = State::kCsi;
          params_.fill(0);
          param_count_ = 0;
          sequence_length_ = 2;
          foreign_sequence_ = false;
        } else {
          state_ = State::kGround;
        }
        break;
      case State::kCsi:
        CsiByte(b);
        break;
    }
  }
}

void Screen::Ground(uint8_t b) {
  if (b != kEsc && b != '\a' && b < 0x20) wrap_pending_ = false;
  switch (b) {
    case kEsc:
      state_ = State::kEscape;
      break;
    case '\r':
      col_ = 1;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      if (col_ > 1) --col_;
      break;
    case '\t':
      col_ = std::min(((col_ - 1) / 8 + 1) * 8 + 1, kCols);
      break;
    case '\a':
      break;
    default:
      Glyph(b);
      break;
  }
}

void Screen::CsiByte(uint8_t b) {
  if (b < 0x20 || b >= 0x7F) {
    // Not part of any sequence: the sequence is dropped and the byte is taken as it is.
    state_ = State::kGround;
    Ground(b);
    return;
  }
  if (++sequence_length_ > kMaxSequenceLength) {
    state_ = State::kGround;
    return;
  }
  if (b >= '0' && b <= '9') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ <= kMaxParams) {
      int& p = params_[param_count_ - 1];
      p = std::min(p * 10 + (b - '0'), kMaxParamValue);
    }
  } else if (b == ';') {
    if (param_count_ == 0) param_count_ = 1;
    // One past the array marks "too many"; later parameters are dropped.
    if (param_count_ <= kMaxParams) ++param_count_;
  } else if (b < 0x40) {
    // Intermediates 0x20-0x2F, ':' and the private markers < = > ?.
    foreign_sequence_ = true;
  } else {
    state_ = State::kGround;
    if (!foreign_sequence_) Csi(b);
  }
}

int Screen::Param(int i, int fallback) const {
  if (i >= std::min(param_count_, kMaxParams) || params_[i] == 0) return fallback;
  return params_[i];
}

void Screen::Csi(uint8_t final) {
  if (final != 'm' && final != 'K') wrap_pending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      Locate(Param(0, 1), Param(1, 1));
      break;
    case 'A':
      row_ = std::max(row_ - Param(0, 1), 1);
      break;
    case 'B':
      row_ = std::min(row_ + Param(0, 1), kRows);
      break;
    case 'C':
      col_ = std::min(col_ + Param(0, 1), kCols);
      break;
    case 'D':
      col_ = std::max(col_ - Param(0, 1), 1);
      break;
    case 's':
      saved_row_ = row_;
      saved_col_ = col_;
      break;
    case 'u':
      row_ = saved_row_;
      col_ = saved_col_;
      break;
    case 'J':
      if (Param(0, 0) == 2) {
        Fill(1, kRows);
        row_ = col_ = 1;
      }
      break;
    case 'K': {
      const uint16_t blank = Cell(kBlank, Attribute());
      std::fill(cells_.begin() + Index(row_, col_), cells_.begin() + Index(row_, kCols) + 1, blank);
      MarkRow(row_);
      break;
    }
    case 'm':
      Sgr();
      break;
    default:
      break;
  }
}

void Screen::Sgr() {
  const int count = std::max(1, std::min(param_count_, kMaxParams));
  for (int i = 0; i < count; ++i) {
    const int p = params_[i];
    if (p == 0) {
      fore_ = 7;
      back_ = 0;
      bright_ = blink_ = reverse_ = false;
    } else if (p == 1) {
      bright_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p >= 30 && p <= 37) {
      fore_ = kAnsiPcColor[p - 30];
    } else if (p >= 40 && p <= 47) {
      back_ = kAnsiPcColor[p - 40];
    }
  }
}

size_t Screen::PlainRun(std::string_view bytes) {
  // Printable bytes short of the row's last cell need none of Glyph's line-end rules: pictures
  // are mostly such runs, so they are stored in one go.
  const size_t room = static_cast<size_t>(kCols - col_);
  const uint16_t attr = static_cast<uint16_t>(Attribute() << 8);
  uint16_t* cell = &cells_[Index(row_, col_)];
  size_t n = 0;
  while (n < room && n < bytes.size() && static_cast<uint8_t>(bytes[n]) >= 0x20) {
    cell[n] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[n]) | attr);
    ++n;
  }
  col_ += static_cast<int>(n);
  MarkRow(row_);
  return n;
}

void Screen::Glyph(uint8_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 1;
    ScrollTextArea();
  }
  cells_[Index(row_, col_)] = Cell(ch, Attribute());
  MarkRow(row_);
  if (col_ == kCols && row_ == bottom_) {
    // The text area scrolls when the next character comes, not yet: a line that ends exactly
    // in the last cell and then a line end scrolls once, as on the caller's terminal.
    wrap_pending_ = true;
  } else if (++col_ > kCols) {
    col_ = 1;
    LineFeed();
  }
}

void Screen::LineFeed() {
  if (row_ == bottom_) {
    ScrollTextArea();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void Screen::ScrollTextArea() {
  std::rotate(line_.begin() + (top_ - 1), line_.begin() + top_, line_.begin() + bottom_);
  Fill(bottom_, bottom_);
  for (int r = top_; r <= bottom_; ++r) MarkRow(r);
}

void Screen::Fill(int first_row, int last_row) {
  const uint16_t blank = Cell(kBlank, Attribute());
  for (int r = first_row; r <= last_row; ++r) {
    std::fill_n(cells_.begin() + Index(r, 1), kCols, blank);
    MarkRow(r);
  }
}

void Screen::Locate(int row, int col) {
  wrap_pending_ = false;
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void Screen::SetColor(int fore, int back) {
  const int f = Fold(fore, 32);
  fore_ = f & 7;
  bright_ = (f & 8) != 0;
  blink_ = f >= 16;
  back_ = Fold(back, 8);
  reverse_ = false;
}

void Screen::SetTextArea(int top, int bottom) {
  wrap_pending_ = false;
  if (top < 1 || bottom > kRows || top > bottom) return;
  top_ = top;
  bottom_ = bottom;
}

void Screen::ClearTextArea() {
  wrap_pending_ = false;
  Fill(top_, bottom_);
  row_ = top_;
  col_ = 1;
}

void Screen::ShowCursor(bool visible) {
  cursor_visible_ = visible;
}

void Screen::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[Index(row, col)] = Cell(ch, attr);
  MarkRow(row);
}

uint8_t Screen::CharAt(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return 0;
  return static_cast<uint8_t>(cells_[Index(row, col)] & 0xFF);
}

uint8_t Screen::AttrAt(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return 0;
  return static_cast<uint8_t>(cells_[Index(row, col)] >> 8);
}

std::string Screen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  text.reserve(kCols);
  for (int c = 1; c <= kCols; ++c) text.push_back(static_cast<char>(CharAt(row, c)));
  return text;
}

Snapshot Screen::Snap() const {
  Snapshot snap;
  for (int r = 1; r <= kRows; ++r) {
    std::copy_n(cells_.begin() + Index(r, 1), kCols, snap.begin() + (r - 1) * kCols);
  }
  return snap;
}

uint8_t Screen::Attribute() const {
  // Reverse swaps the two colours; intensity and blink stay where they are.
  const int fg = reverse_ ? back_ : fore_;
  const int bg = reverse_ ? fore_ : back_;
  return static_cast<uint8_t>(fg | (bright_ ? 0x08 : 0) | (bg << 4) | (blink_ ? 0x80 : 0));
}

uint32_t Screen::TakeDirtyRows() {
  const uint32_t rows = dirty_;
  dirty_ = 0;
  return rows;
}

}  // namespace kestrel::console
