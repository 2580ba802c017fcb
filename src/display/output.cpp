#include "display/output.h"

#include <algorithm>

#include "display/color_codes.h"
#include "display/console/console.h"
#include "platform/ascii.h"
#include "serial/port.h"

namespace kestrel {
namespace {

constexpr std::string_view kScrollOneRow = "\x1b[255;1H\n";

// `text_ended_line`: the text before the first break ended with its own line end, which has
// already taken the console's cursor down (and scrolled its text area from the last row).
void LineBreaks(Output& out, int16_t count, bool text_ended_line = false) {
  if (count < 1) return;
  OutputCursor& cur = out.cursor;
  console::Console& con = out.console();
  const int16_t bottom_row = out.BottomRow();
  for (int16_t i = 0; i < count; ++i) {
    const bool bottom = cur.CursorRow >= bottom_row;
    // A paged screen scrolls by exactly one row a line: the old second line end at the bottom
    // (a blank row for a plain caller, a second scroll on a 24-row screen after a text that
    // ends with its own line end) would take rows of every page.
    if (!out.Paging() || !bottom) out.ToCaller(kCrLf);
    if (out.ConsoleShown()) {
      // The console's line follows the output cursor: a text that filled its row has already
      // taken the console's cursor down, and only the last row of the text area scrolls.
      if (cur.CursorRow < 23) {
        con.Locate(cur.CursorRow + 1, 1);
      } else if (i > 0 || !text_ended_line) {
        con.Write(kCrLf);
      }
    }
    ++cur.CursorRow;
    if (bottom) {
      // Past the text area the caller's screen scrolls by one row, whatever its height: from
      // the last row, where a move below the screen stops on every ANSI terminal, a line feed
      // scrolls once. A 24-row screen ends as two line ends left it; a 25-row one scrolls too.
      out.ToCaller(out.CallerTakesAnsi() ? kScrollOneRow : kCrLf);
      cur.CursorRow = bottom_row;
    }
  }
  out.RowsDone(count);
  cur.CursorCol = 1;
}

// The rows of the caller's screen a plain text completes: its own line feeds and the rows it
// wraps onto at 80 columns.
int PlainRows(std::string_view text, int col) {
  int rows = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++rows;
    } else if (c == '\r') {
      col = 1;
    } else if (c == kBackspace) {
      col = std::max(col - 1, 1);
    } else if (static_cast<unsigned char>(c) >= 32 || c == '\t') {
      if (col > 80) {
        ++rows;
        col = 1;
      }
      ++col;
    }
  }
  return rows;
}

// The placed line as the caller's terminal takes it: positioned and coloured, positioned only,
// or the plain text.
std::string PlacedLine(const Output& out, const ColoredText& text) {
  if (!out.CallerTakesAnsi()) return text.plain;
  const OutputCursor& cur = out.cursor;
  return std::string(1, kEsc) + "[" + std::to_string(cur.CursorRow) + ";" +
         std::to_string(cur.CursorCol) + "f" +
         (out.CallerTakesColor() ? text.colored : text.plain) + kEsc + "[0m";
}

}  // namespace

Output::Output(const CallerRecord& caller, console::Console& console, serial::SerialPort& port)
    : caller_(caller), console_(console), port_(port) {}

void Output::ToCaller(std::string_view bytes) {
  if (!CallerOnLine() || bytes.empty()) return;
  unsent_ = true;
  if (!utf8_) return port_.SendText(bytes);
  encoded_.clear();
  utf8_encoder_.Encode(bytes, encoded_);
  port_.SendText(encoded_);
}

bool Output::ConsoleShown() const {
  return caller_.LocalDisplay && console_.Watched();
}

bool Output::Flush() {
  if (!CallerOnLine() || !unsent_) return false;
  unsent_ = false;
  port_.Flush();
  return true;
}

void Output::FlushIfDue() {
  if (CallerOnLine()) port_.FlushIfDue();
}

size_t Output::ToCallerUntilHeard(std::string_view bytes, size_t block, int console_fd) {
  if (!CallerOnLine() || bytes.empty()) return bytes.size();
  const size_t blocks = (bytes.size() + block - 1) / block;
  // Where the wire's bytes of each block end: a UTF-8 caller's blocks are as long as they
  // encode to.
  std::string_view wire = bytes;
  if (utf8_) {
    encoded_.clear();
    block_ends_.clear();
    for (size_t k = 0; k < blocks; ++k) {
      utf8_encoder_.Encode(bytes.substr(k * block, block), encoded_);
      block_ends_.push_back(encoded_.size());
    }
    wire = encoded_;
  }
  const auto wire_end = [&](size_t k) {
    return utf8_ ? block_ends_[k] : std::min((k + 1) * block, bytes.size());
  };
  unsent_ = true;  // the end of a picture's send counts as the door's last
  const size_t taken = port_.SendUntilHeard(wire, console_fd);
  if (taken >= wire.size()) return bytes.size();
  size_t k = 0;  // the block under way
  while (wire_end(k) <= taken) ++k;
  const size_t begun = k == 0 ? 0 : wire_end(k - 1);
  if (taken > begun) {
    port_.SendText(wire.substr(taken, wire_end(k) - taken));
    ++k;
  }
  return std::min(k * block, bytes.size());
}

void Output::ToConsole(std::string_view bytes) {
  if (ConsoleShown()) console_.Write(bytes);
}

int16_t Output::BottomRow() const {
  if (screen_rows_ == 24 || screen_rows_ == 25) return 23;
  return static_cast<int16_t>(std::clamp(screen_rows_, 8, 255) - 1);
}

void Output::StartPaging(std::function<void()> wait) {
  // A positioned screen keeps its prompt on the bottom row under the rows of text; a plain one
  // shows a blank row and the prompt above the row the caller's cursor waits on.
  const int rows = CallerTakesAnsi() ? BottomRow() - 1 : screen_rows_ - 3;
  page_rows_ = std::max(rows, 1);
  unread_rows_ = 0;
  page_wait_ = std::move(wait);
}

void Output::BeforeRows(int rows) {
  if (page_wait_ == nullptr || page_waiting_ || rows < 1 || unread_rows_ == 0) return;
  if (unread_rows_ + rows <= page_rows_) return;
  page_waiting_ = true;
  try {
    page_wait_();
  } catch (...) {
    page_waiting_ = false;
    throw;
  }
  page_waiting_ = false;
  unread_rows_ = 0;
}

void Output::StepBoundary() {
  if (hooks_ != nullptr) hooks_->StepBoundary();
}

void Output::RedrawStatusRows() {
  if (hooks_ != nullptr) hooks_->RedrawStatusRows();
}

void Display(Output& out, std::string_view text, const DisplayOptions& o) {
  OutputCursor& cur = out.cursor;
  if (o.row != 0) cur.CursorRow = o.row;
  if (o.col != 0) cur.CursorCol = o.col;

  const ColoredText expanded = ExpandColorCodes(text, {.fore = o.fore,
                                                       .back = o.back,
                                                       .blink = o.blink,
                                                       .graphics = out.CallerTakesColor(),
                                                       .codes = o.codes,
                                                       .raw = o.raw});

  cur.CursorRow = std::clamp<int16_t>(cur.CursorRow, 1, out.BottomRow());
  cur.CursorCol = std::clamp<int16_t>(cur.CursorCol, 1, 80);
  const size_t shown = expanded.plain.size();
  // A positioned caller's rows are the line breaks; a plain caller's also the text's own.
  const int own_rows = out.CallerTakesAnsi() ? 0 : PlainRows(expanded.plain, cur.CursorCol);
  const bool flowing = o.row == 0 && o.col == 0 && cur.CursorCol == 1;
  if (flowing) out.BeforeRows(own_rows + (o.line_end ? 1 : 0));
  if (o.centre && shown < 81) {
    const int spare = 80 - static_cast<int>(shown);
    cur.CursorCol = static_cast<int16_t>(spare <= 1 ? 1 : spare / 2);
  }

  std::string line = PlacedLine(out, expanded);
  console::Console& con = out.console();
  if (out.ConsoleShown()) con.Locate(Output::ConsoleRow(cur.CursorRow), cur.CursorCol);
  out.ToConsole(line);
  if (o.bell) line += kBell;
  out.ToCaller(line);

  cur.CursorCol = static_cast<int16_t>(std::min<size_t>(cur.CursorCol + shown, 80));
  out.RowsDone(own_rows);
  if (o.line_end) LineBreaks(out, 1, !expanded.plain.empty() && expanded.plain.back() == '\n');

  con.SetColor(15, 0);
  con.Flush();
  out.StepBoundary();
}

void NewLines(Output& out, int16_t count) {
  if (out.cursor.CursorCol == 1) out.BeforeRows(count);
  LineBreaks(out, count);
  out.console().Flush();
  out.StepBoundary();
}

}  // namespace kestrel
