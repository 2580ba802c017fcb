// The colour codes of the door's texts and the ANSI colour sequences they become. Pure: text and
// colours in, the coloured and the plain forms out.
//
// A coloured span is the text between two equal code characters ("@", "^", "|", "{", "}", "~",
// "`"), each a bright colour; a "*" before the opening one makes it dim, a "%" makes it blink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// The two halves of the ANSI colour sequence for a PC foreground and background: ESC "[1;31;"
// and "40m" for light red on black. Without colour (`graphics` false) always white on black.
struct ColorHalves {
  std::string fore;
  std::string back;
};
ColorHalves AnsiColor(bool graphics, int16_t fore, int16_t back);
// Both halves joined.
std::string AnsiColorSequence(bool graphics, int16_t fore, int16_t back);

// `text` without its prefixed colour codes ("*", "%", "%*", "*%" before a code character, with
// the code character), looked for from 1-based position `start` (below 1 counts as 1).
std::string StripColorCodes(std::string_view text, int start);

struct TextColors {
  int16_t fore = 0;
  int16_t back = 0;
  bool blink = false;     // outside coloured spans
  bool graphics = false;  // the caller takes colour
  bool codes = false;     // interpret colour codes
  bool raw = false;       // codes printed literally, though still left out of the plain form
};

struct ColoredText {
  std::string colored;  // behind its colour sequence, spans in their own colours
  std::string plain;    // the text as shown without colour: codes removed
};

ColoredText ExpandColorCodes(std::string_view text, const TextColors& colors);

}  // namespace kestrel
