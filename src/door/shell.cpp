#include "door/chat_shell.h"

#include <string>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/door.h"
#include "door/pauses.h"
#include "platform/process.h"

namespace kestrel {

void ShellOut(Door& door) {
  console::Console& con = door.sys.console;

  const InterruptedPrompt prompt = SavePrompt(door);

  NewLines(door.out, 1);
  Display(door.out, "Sysop has exited to DOS ...", {.fore = 12, .back = 0, .line_end = true});
  NewLines(door.out, 1);

  con.SetTextArea(1, console::kRows);
  con.SetColor(7, 0);
  con.ClearTextArea();
  // The terminal goes back to its normal mode while the shell has it; nothing watches the
  // caller meanwhile, as the next time check does once the sysop is back.
  door.out.Flush();
  con.Suspend();
  door.sys.processes.RunShell(con.TerminalIn(), con.TerminalOut());
  con.Resume();
  con.ClearTextArea();

  // Time in the shell is not the caller's inactivity.
  door.frame.LastKeyTime = SecondsNow(door);
  ClearScreen(door.out);
  NewLines(door.out, 2);
  Display(door.out, "I'm back. Thanks for waiting!",
          {.fore = 11, .back = 0, .line_end = true, .centre = true});
  ResumePrompt(door, prompt);
}

}  // namespace kestrel
