#include "door/chat_shell.h"

#include <string>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/door.h"
#include "door/line_input.h"
#include "door/status_pages.h"
#include "platform/clock.h"

namespace kestrel {
void SysopChat(Door& door) {
  CallerRecord& rec = door.caller;
  DoorFrame& frame = door.frame;
  OutputCursor& cur = door.out.cursor;
  console::Console& con = door.sys.console;
  platform::Clock& clock = door.sys.clock;

  // The chat always shows on the console.
  const bool local_display = rec.LocalDisplay;
  rec.LocalDisplay = true;
  const InterruptedPrompt prompt = SavePrompt(door);

  ClearScreen(door.out);
  Display(door.out, "Sysop CHAT active at " + platform::HhMmText(clock.Now()),
          {.fore = 15, .back = 0, .line_end = true});
  const int start = platform::MinuteOfDay(clock.Now());
  frame.ChatActive = true;
  cur.CursorRow = 3;
  cur.CursorCol = 1;
  con.Locate(3, 1);
  const std::string escape(1, kEsc);
  std::optional<std::string> line;
  do {
    // One line from either side per call; the sysop's ESC ends the chat.
    line = GetInput(door, {.echo_fore = 10, .return_when_full = true, .prompt_fore = 11});
    con.Locate(Output::ConsoleRow(cur.CursorRow), cur.CursorCol);
  } while (line != escape);

  NewLines(door.out, 2);
  Display(door.out, "Sysop CHAT ended at " + platform::HhMmText(clock.Now()),
          {.fore = 15, .back = 0, .line_end = true});
  int minutes = platform::MinuteOfDay(clock.Now()) - start;
  if (minutes < 0) minutes += 1440;
  // Chat time is given back to the caller.
  rec.TimeAdjust = static_cast<int16_t>(rec.TimeAdjust - minutes);
  StatusLine(door);

  frame.ChatActive = false;
  rec.LocalDisplay = local_display;
  if (!door.out.ConsoleShown()) {
    con.SetColor(7, 0);
    con.SetTextArea(1, console::kRows);
    con.ClearTextArea();
  }
  ResumePrompt(door, prompt);
}

}  // namespace kestrel
