// The DISPLAY module's output routine: every text the door shows goes through Display, which
// places it at the output cursor, colours it, centres it, writes it to the local console and
// to the caller, and keeps the cursor. Texts are CP437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"

namespace kestrel {

class Door;

enum class TextCase { kAsIs, kUpper, kLower };

struct DisplayOptions {
  int16_t fore = 0;       // PC colour 0-15
  int16_t back = 0;       // 0-7
  bool blink = false;     // the text outside coloured spans blinks
  bool bell = false;      // a bell follows the text to the caller (never the console)
  int16_t row = 0;        // non-zero: move the output cursor here first
  int16_t col = 0;
  bool line_end = false;  // one line break after the text
  bool centre = false;    // centre on the 80-column line
  TextCase text_case = TextCase::kAsIs;
  bool codes = false;     // interpret colour codes
};

// `text` is converted in place when the options ask for a case change.
void Display(Door& door, std::string& text, const DisplayOptions& options);
void Display(Door& door, std::string_view text, const DisplayOptions& options);

// `count` line breaks on both sides; nothing when it is below 1.
void NewLines(Door& door, int16_t count);

// The two halves of the ANSI colour sequence for a foreground and background.
void AnsiColor(const Door& door, int16_t fore, int16_t back, std::string& fore_seq,
               std::string& back_seq);
// Both halves joined.
std::string AnsiColorSequence(const Door& door, int16_t fore, int16_t back);

// Recomputes MinutesUsed and MinutesLeft, then draws the caller page on rows 24 and 25 of the
// console when the local display is on.
void StatusLine(Door& door);
// Switches the status rows between the caller page and the sysop's key help.
void StatusHelp(Door& door);

// Ends the door on a run-time failure: reports it on the console only, appends one line to
// PORTER.ERR, releases the port and ends the program. Never returns. `subject` is the file or
// device concerned, when there is one: the program names it on standard error at the end.
[[noreturn]] void ErrorTrap(Door& door, int16_t error_number, int16_t location,
                            std::string_view subject = {});

// The error trap's message for an error number, and its log line.
std::string ErrorMessageText(int16_t error_number);
std::string ErrorLogLine(int16_t error_number, int16_t location, const platform::LocalTime& now);
// The trap's report for standard error, without the program's name: "error 53 (File not found)
// at 20: node3/CALLINFO.BBS".
std::string ErrorReport(int16_t error_number, int16_t location, std::string_view subject);

// Runs `step` with the failure handler armed: a run-time failure inside it goes to ErrorTrap
// with `location`.
template <typename Step>
void Guarded(Door& door, int16_t location, Step&& step);

// Removes the prefixed colour codes ("*", "%", "%*", "*%" before a code character, with the
// code character) from `text` in place, from 1-based position `start` (below 1 counts as 1).
void StripColorCodes(std::string& text, int start);

template <typename Step>
void Guarded(Door& door, int16_t location, Step&& step) {
  try {
    step();
  } catch (const platform::DoorFailure& failure) {
    ErrorTrap(door, failure.ErrorNumber(), location, failure.Subject());
  }
}

}  // namespace kestrel
