#include "door/prompts.h"

#include <string>

#include "display/output.h"
#include "display/screen_clear.h"
#include "door/door.h"
#include "door/line_input.h"

namespace kestrel {
namespace {

std::string Prompt(Door& door, std::string_view ansi_text, std::string_view plain_text) {
  OutputCursor& cur = door.out.cursor;
  const bool ansi = door.out.CallerTakesAnsi();
  // The prompt's row is the caller's bottom row (23 on 24 and 25 rows). It is free when the
  // text before has ended its line there: a scroll then would push the top row off unread.
  // Text standing on it scrolls up out of the prompt's way.
  const int16_t bottom = door.out.BottomRow();
  const bool row_taken = !ansi || cur.CursorCol > 1;
  if (cur.CursorRow == bottom && row_taken) {
    NewLines(door.out, 1);
  } else {
    ClearEol(door.out, bottom, 1);
  }
  const int16_t row = cur.CursorRow;
  const int16_t col = cur.CursorCol;
  if (ansi) {
    Display(door.out, ansi_text,
            {.fore = 12, .back = 0, .row = bottom, .col = 1, .centre = true, .codes = true});
  } else {
    if (cur.CursorRow < bottom) NewLines(door.out, 1);
    Display(door.out, plain_text, {.fore = 15, .back = 0, .line_end = true});
  }
  // One key, Enter included, ends the wait; nothing is echoed, and no line break follows (the
  // prompt's row is cleared instead). Without a time-out there is always an answer.
  std::string answer = GetInput(door, {.max_length = 1,
                                       .echo_fore = 10,
                                       .return_when_full = true,
                                       .prompt_fore = 11,
                                       .echo = false,
                                       .line_end = false})
                           .value_or("");
  if (ansi) {
    ClearEol(door.out, bottom, 1);
    cur.CursorRow = row;
    cur.CursorCol = col;
  }
  return answer;
}

}  // namespace

void PressEnter(Door& door) {
  Prompt(door, " Press (%}ENTER}) to Continue ",
         std::string(27, ' ') + " Press (ENTER) to Continue ");
}

bool PressEnterOrExit(Door& door) {
  const std::string answer =
      Prompt(door, " Press (%}ENTER}) to Continue or (%}E}) to Exit ",
             std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit");
  return answer == "E" || answer == "e";
}

}  // namespace kestrel
