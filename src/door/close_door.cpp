#include "door/close_door.h"

#include <cmath>
#include <string>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/door.h"
#include "door/drop_file.h"
#include "door/error_trap.h"
#include "door/pauses.h"
#include "door/status_pages.h"
#include "platform/text.h"
#include "serial/port.h"

namespace kestrel {
namespace {

// Where a farewell line starts for a caller without ANSI: its upper-case form, cut to 78
// characters, centred with halves going to the even column.
std::string Indent(const std::string& plain) {
  const size_t length = std::min<size_t>(plain.size(), 78);
  const double half = (80.0 - static_cast<double>(length)) / 2.0;
  return std::string(static_cast<size_t>(std::nearbyint(half)), ' ');
}

// What the ending itself says to the caller before the farewell.
void SayWhy(Door& door, Ending ending) {
  if (ending == Ending::kInactivity) {
    NewLines(door.out, 2);
    const int limit = door.frame.KeyboardTimeout;
    Display(door.out,
            "Keyboard timeout after " + std::to_string(limit / 60) + "." +
                std::to_string(limit % 60 * 100 / 60) + " minutes . . .",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
    Delay(door, 3);
  } else if (ending == Ending::kSilentLine) {
    door.exit_report = "nothing came from the caller in a minute; the connection was let go";
    NewLines(door.out, 1);
    Display(door.out, "Nothing was received from your terminal in a minute: goodbye.",
            {.fore = 12, .back = 0, .line_end = true});
  } else if (ending == Ending::kTimeUp) {
    NewLines(door.out, 1);
    Display(door.out, "Sorry, but your time has expired!",
            {.fore = 12, .back = 0, .bell = true, .line_end = true, .centre = true});
  }
}

void Farewell(Door& door) {
  const CallerRecord& rec = door.caller;
  const bool ansi = door.out.CallerTakesAnsi();
  const std::string board = platform::Trim(rec.BoardName);
  NewLines(door.out, 1);
  const std::string thanks = "Thank you for using ^" + rec.DoorName + "^";
  if (ansi) {
    Display(door.out, thanks,
            {.fore = 14, .back = 0, .line_end = true, .centre = true, .codes = true});
  } else {
    Display(door.out, Indent("Thank YOU FOR USING " + rec.DoorName) + thanks,
            {.fore = 14, .back = 0, .line_end = true, .codes = true});
  }
  NewLines(door.out, 1);
  const std::string wait = "Please wait while |" + board + "| reloads.";
  if (ansi) {
    Display(door.out, wait, {.fore = 11, .back = 0, .centre = true, .codes = true});
  } else {
    Display(door.out, Indent("PLEASE WAIT WHILE " + board + " RELOADS.") + wait,
            {.fore = 11, .back = 0, .codes = true});
  }
  Display(door.out, " ", {.fore = 15, .back = 0, .line_end = true});
}

// The sysop's console says the caller is gone; the caller's screen is not theirs any more.
void ShowCarrierLost(Door& door) {
  if (!door.out.ConsoleShown()) return;
  ClearScreen(door.out);
  console::Console& con = door.sys.console;
  con.Locate(10, 20);
  con.SetColor(12, 0);
  con.Write("Carrier lost ...");
  con.SetColor(11, 0);
  con.Write(" Loading " + door.caller.BoardName);
  con.Flush(true);
}

}  // namespace

void CloseDoor(Door& door, Ending ending) {
  SeatConsole(door);
  door.out.StopPaging();  // the end's own lines wait for nobody
  door.frame.Closing = true;
  if (ending != Ending::kCarrierLost) {
    try {
      SayWhy(door, ending);
      if (!door.command_line.local && SaysGoodbye(ending)) Farewell(door);
      // The goodbye reaches the caller before the board has the drop file back.
      door.out.Flush();
    } catch (const CallEnd& second) {
      ending = second.ending;  // the caller hung up while the end was speaking
    }
  }
  // From here on nothing ends the call a second time.
  door.frame.EndUnderWay = true;
  door.ending = ending;
  door.frame.CarrierEventArmed = false;
  if (ending == Ending::kCarrierLost) ShowCarrierLost(door);
  door.frame.ConfigFile.reset();
  console::Console& con = door.sys.console;
  if (door.command_line.local) {
    // Nothing is written back in a local run.
    con.Write(std::string(kCrLf) + "Returning you to DOS" + std::string(kCrLf));
    con.Flush(true);
    return;
  }
  // The minutes written back are those truly left.
  UpdateTimeLeft(door);
  // A format that no board reads back (CHAIN.TXT, GTUSER.BBS, DOOR32.SYS) is left as it was.
  // No drop file was read, so there is nothing to write back into.
  if (!WriteDropFile(door) && door.caller.DropFileType == kNoDropFile) {
    ErrorScreen(door, "Error writing System File!!", 4);
  }
  if (door.out.CallerOnLine()) door.sys.port.ClosePort();
  con.Flush(true);
}

}  // namespace kestrel
