// The ANSI detection at the start of a call: every question to the caller's terminal in one
// burst, the answers collected in the one wait, and one pure reading of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/cursor_report.h"
#include "serial/port.h"

namespace kestrel {

class Door;

// What the answers are read against: whether the character-set probe was asked, what the
// telnet client said of its terminal, the drop file's page length.
struct AnswerContext {
  bool asked_charset = false;
  serial::TerminalFacts telnet = {};
  int page_length = 0;
};

// What the detection found out.
struct TerminalFindings {
  bool ansi = false;      // a "[" came: the terminal answers ANSI sequences
  bool utf8 = false;      // the probe moved one column, or else the telnet client said UTF-8
  bool measured = false;  // `utf8` is the probe's own measure
  int rows = 24;          // 8 to 255
  bool operator==(const TerminalFindings&) const = default;
};

// The whole reports in `bytes`, in order, and whether any "[" came.
struct TerminalAnswers {
  bool bracket = false;
  std::vector<CursorReport> reports;
};
TerminalAnswers ParseAnswers(std::string_view bytes);

// Reads what the terminal answered: the first report answers the question, then (when asked)
// the probe's, whose column is 2 on a terminal that shows a two-byte character as one and 3
// on one that shows each byte, then the far corner's, whose row is the screen's height. A
// report that cannot be the answer it stands in place of is not taken.
TerminalFindings ReadFindings(std::string_view bytes, const AnswerContext& context);

// Asks the caller's terminal, waits for the answers and sets what they say: AnsiActive (never
// switched off), the caller's character set unless a switch says it, the screen's height.
void DetectAnsi(Door& door);

}  // namespace kestrel
