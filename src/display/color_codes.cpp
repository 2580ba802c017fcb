#include "display/color_codes.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"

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

void RemoveFirst(std::string& s, char c) {
  size_t at = s.find(c);
  if (at != std::string::npos) s.erase(at, 1);
}

bool IsPrefix(char c) {
  return c == '*' || c == '%';
}

// The first span from `scan` on: an opening code character and the next equal one after it.
bool FindSpan(const std::string& w, size_t scan, size_t& open, size_t& close) {
  for (size_t i = scan; i < w.size(); ++i) {
    if (!IsCodeChar(w[i])) continue;
    const size_t q = w.find(w[i], i + 1);
    if (q == std::string::npos) continue;
    open = i;
    close = q;
    return true;
  }
  return false;
}

// How many prefix characters stand before the span opening at `open`: "%*" or "*%", else one.
size_t PrefixLength(const std::string& w, size_t open) {
  if (open >= 2 && IsPrefix(w[open - 2]) && IsPrefix(w[open - 1]) && w[open - 2] != w[open - 1]) {
    return 2;
  }
  return open >= 1 && IsPrefix(w[open - 1]) ? 1 : 0;
}

}  // namespace

ColorHalves AnsiColor(bool graphics, int16_t fore, int16_t back) {
  if (!graphics) return {std::string(1, kEsc) + "[1;37;", "40m"};
  return {std::string(1, kEsc) + (fore >= 0 && fore <= 14 ? kForeHalves[fore] : "[1;37;"),
          back >= 1 && back <= 7 ? kBackHalves[back] : "40m"};
}

std::string AnsiColorSequence(bool graphics, int16_t fore, int16_t back) {
  ColorHalves halves = AnsiColor(graphics, fore, back);
  return halves.fore + halves.back;
}

std::string StripColorCodes(std::string_view original, int start) {
  std::string text(original);
  const int n = static_cast<int>(text.size());
  // A start before the text is its first position, never a position before it.
  for (int i = std::max(start, 1); i <= n; ++i) {
    size_t at = static_cast<size_t>(i - 1);
    if (at + 2 < text.size() && IsCodeChar(text[at + 2]) &&
        ((text[at] == '%' && text[at + 1] == '*') || (text[at] == '*' && text[at + 1] == '%'))) {
      text.erase(at, 3);
    }
    if (at + 1 < text.size() && IsCodeChar(text[at + 1]) && IsPrefix(text[at])) {
      text.erase(at, 2);
    }
  }
  return text;
}

ColoredText ExpandColorCodes(std::string_view text, const TextColors& c) {
  const std::string lead = AnsiColorSequence(c.graphics, c.fore, c.back);
  const std::string lead_blinking = c.blink ? WithBlink(lead, c.fore) : lead;
  std::string w = lead_blinking + std::string(text);
  std::string p(text);
  if (!c.codes) return {w, p};
  p = StripColorCodes(p, 1);
  if (c.raw) return {w, p};
  const std::string reset = std::string(1, kEsc) + "[0m";
  size_t open = 0, close = 0;
  for (size_t scan = 0; FindSpan(w, scan, open, close); scan = open + 1) {
    const char x = w[open];
    RemoveFirst(p, x);
    RemoveFirst(p, x);
    const size_t prefix = PrefixLength(w, open);
    const std::string_view prefix_text = std::string_view(w).substr(open - prefix, prefix);
    const bool dim = prefix_text.find('*') != std::string_view::npos;
    const bool span_blink = prefix_text.find('%') != std::string_view::npos;
    const int16_t span_color = static_cast<int16_t>(CodeColor(x) - (dim ? 8 : 0));

    std::string span_seq = AnsiColorSequence(c.graphics, span_color, c.back);
    if (span_blink) span_seq = WithBlink(span_seq, span_color);
    // The text after a span returns to the call's own colour.
    w = w.substr(0, open - prefix) + reset + span_seq + w.substr(open + 1, close - open - 1) +
        reset + lead_blinking + w.substr(close + 1);
  }
  return {w, p};
}

}  // namespace kestrel
