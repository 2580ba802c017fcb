#include "display/display.h"

#include <algorithm>
#include <array>

#include "display/console/console.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/text.h"
#include "serial/port.h"

namespace kestrel {
namespace {

constexpr std::array<const char*, 15> kForeHalves = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;"};
constexpr std::array<const char*, 8> kBackHalves = {"40m", "44m", "42m", "46m",
                                                    "41m", "45m", "43m", "47m"};

bool IsCodeChar(char c) {
  return c == '@' || c == '^' || c == '|' || c == '{' || c == '}' || c == '~' || c == '`';
}

// The bright colour of a code character; its dim colour is 8 less.
int16_t CodeColor(char c) {
  switch (c) {
    case '@':
      return 11;
    case '^':
      return 12;
    case '|':
      return 13;
    case '{':
      return 14;
    case '}':
      return 15;
    case '~':
      return 9;
    default:  // '`'
      return 10;
  }
}

// Blink is made by turning one character of a colour sequence `seq` (followed by `text`)
// into "5": for colours up to 7 the intensity digit; above 7 the sequence is doubled first
// and the second copy's intensity digit becomes blink, so bold survives.
std::string WithBlink(const std::string& seq, int16_t color) {
  std::string out;
  if (color <= 7) {
    out = seq;
    if (out.size() > 2) out[2] = '5';
  } else {
    out = seq + seq;
    if (out.size() > 12) out[12] = '5';
  }
  return out;
}

void LineBreaks(Door& door, int16_t count);

void RemoveFirst(std::string& s, char c) {
  size_t at = s.find(c);
  if (at != std::string::npos) s.erase(at, 1);
}

}  // namespace

void AnsiColor(const Door& door, int16_t fore, int16_t back, std::string& fore_seq,
               std::string& back_seq) {
  if (!door.caller.GraphicsMode) {
    fore_seq = std::string(1, kEsc) + "[1;37;";
    back_seq = "40m";
    return;
  }
  fore_seq = std::string(1, kEsc) + (fore >= 0 && fore <= 14 ? kForeHalves[fore] : "[1;37;");
  back_seq = back >= 1 && back <= 7 ? kBackHalves[back] : "40m";
}

std::string AnsiColorSequence(const Door& door, int16_t fore, int16_t back) {
  std::string f, b;
  AnsiColor(door, fore, back, f, b);
  return f + b;
}

void StripColorCodes(std::string& text, int start) {
  const int n = static_cast<int>(text.size());
  // A start before the text is its first position, never a position before it.
  for (int i = std::max(start, 1); i <= n; ++i) {
    size_t at = static_cast<size_t>(i - 1);
    if (at + 2 < text.size() && IsCodeChar(text[at + 2]) &&
        ((text[at] == '%' && text[at + 1] == '*') || (text[at] == '*' && text[at + 1] == '%'))) {
      text.erase(at, 3);
    }
    if (at + 1 < text.size() && IsCodeChar(text[at + 1]) && (text[at] == '*' || text[at] == '%')) {
      text.erase(at, 2);
    }
  }
}

void Display(Door& door, std::string& text, const DisplayOptions& o) {
  OutputCursor& cur = door.cursor;
  const CallerRecord& rec = door.caller;
  if (o.row != 0) cur.CursorRow = o.row;
  if (o.col != 0) cur.CursorCol = o.col;

  if (o.text_case == TextCase::kUpper) text = platform::ToUpper(text);
  if (o.text_case == TextCase::kLower) text = platform::ToLower(text);

  const std::string lead = AnsiColorSequence(door, o.fore, o.back);
  std::string w = (o.blink != 0 ? WithBlink(lead, o.fore) : lead) + text;
  std::string p = text;

  if (o.codes != 0) {
    StripColorCodes(p, 1);
    if (!cur.RawEcho) {
      // 0-based scan position in w.
      size_t scan = 0;
      while (true) {
        size_t open = std::string::npos, close = std::string::npos;
        for (size_t i = scan; i < w.size(); ++i) {
          if (!IsCodeChar(w[i])) continue;
          size_t q = w.find(w[i], i + 1);
          if (q == std::string::npos) continue;
          open = i;
          close = q;
          break;
        }
        if (open == std::string::npos) break;
        const char x = w[open];
        RemoveFirst(p, x);
        RemoveFirst(p, x);

        size_t prefix = 0;
        if (open >= 2 && ((w[open - 2] == '%' && w[open - 1] == '*') ||
                          (w[open - 2] == '*' && w[open - 1] == '%'))) {
          prefix = 2;
        } else if (open >= 1 && (w[open - 1] == '*' || w[open - 1] == '%')) {
          prefix = 1;
        }
        const std::string_view prefix_text = std::string_view(w).substr(open - prefix, prefix);
        const bool dim = prefix_text.find('*') != std::string_view::npos;
        const bool span_blink = prefix_text.find('%') != std::string_view::npos;
        const int16_t span_color = static_cast<int16_t>(CodeColor(x) - (dim ? 8 : 0));

        std::string head = w.substr(0, open - prefix);
        std::string span_seq = AnsiColorSequence(door, span_color, o.back);
        if (span_blink) span_seq = WithBlink(span_seq, span_color);
        std::string span = span_seq + w.substr(open + 1, close - open - 1);
        std::string tail_seq = lead;
        if (o.blink != 0) tail_seq = WithBlink(tail_seq, o.fore);
        std::string tail = tail_seq + w.substr(close + 1);

        const std::string reset = std::string(1, kEsc) + "[0m";
        w = head + reset + span + reset + tail;
        scan = open + 1;
      }
    }
  }

  cur.CursorRow = std::clamp<int16_t>(cur.CursorRow, 1, 23);
  cur.CursorCol = std::clamp<int16_t>(cur.CursorCol, 1, 80);

  if (o.centre == 1 && p.size() < 81) {
    const int spare = 80 - static_cast<int>(p.size());
    cur.CursorCol = static_cast<int16_t>(spare <= 1 ? 1 : spare / 2);
  }

  std::string line;
  if (rec.AnsiActive) {
    line = std::string(1, kEsc) + "[" + std::to_string(cur.CursorRow) + ";" +
           std::to_string(cur.CursorCol) + "f" + (rec.GraphicsMode ? w : p) + kEsc + "[0m";
  } else {
    line = p;
  }

  console::Console& con = door.sys.console;
  if (rec.LocalDisplay) {
    con.Locate(cur.CursorRow, cur.CursorCol);
    con.Write(line);
  }
  if (!rec.LocalMode) {
    if (o.bell != 0) line += '\a';
    door.sys.port.SendText(line);
  }

  cur.CursorCol = static_cast<int16_t>(std::min<size_t>(cur.CursorCol + p.size(), 80));
  if (o.line_end != 0) LineBreaks(door, 1);

  con.SetColor(15, 0);
  cur.RawEcho = false;
  con.Flush();
  ServiceCarrierEvent(door);
}

void Display(Door& door, std::string_view text, const DisplayOptions& options) {
  std::string copy(text);
  Display(door, copy, options);
}

void NewLines(Door& door, int16_t count) {
  LineBreaks(door, count);
  door.sys.console.Flush();
  ServiceCarrierEvent(door);
}

namespace {

void LineBreaks(Door& door, int16_t count) {
  if (count < 1) return;
  const CallerRecord& rec = door.caller;
  OutputCursor& cur = door.cursor;
  console::Console& con = door.sys.console;
  for (int16_t i = 0; i < count; ++i) {
    if (!rec.LocalMode) door.sys.port.SendText(kCrLf);
    if (rec.LocalDisplay) {
      // The console's line follows the output cursor: a text that filled its row has already
      // taken the console's cursor down, and only the last row of the text area scrolls.
      if (cur.CursorRow < 23) {
        con.Locate(cur.CursorRow + 1, 1);
      } else {
        con.Write(kCrLf);
      }
    }
    ++cur.CursorRow;
    if (cur.CursorRow > 23) {
      if (door.frame.InputText != "\r" && !rec.LocalMode) door.sys.port.SendText(kCrLf);
      cur.CursorRow = 23;
    }
  }
  cur.CursorCol = 1;
}

}  // namespace

}  // namespace kestrel
