#include "door/close_door.h"

#include <cmath>
#include <string>

#include "display/bigtext.h"
#include "display/console/console.h"
#include "display/output.h"
#include "door/drop_file.h"
#include "door/error_trap.h"
#include "door/frame.h"
#include "door/time_watch.h"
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

// No drop file was read, so there is nothing to write back into.
void NothingToWriteBack(Door& door) {
  console::Console& con = door.sys.console;
  ErrorBanner(door);
  con.SetColor(15, 0);
  con.Write("Error writing System File!!");
  con.Flush(true);
  Delay(door, 4);
}

}  // namespace

void CloseDoor(Door& door, Goodbye goodbye) {
  door.frame.ConfigFile.reset();
  console::Console& con = door.sys.console;
  if (door.command_line.Has("LOCAL")) {
    // Nothing is written back in a local run.
    con.Write(std::string(kCrLf) + "Returning you to DOS" + std::string(kCrLf));
    con.Flush(true);
    throw DoorExit{};
  }
  if (goodbye == Goodbye::kSay) Farewell(door);
  // A format that no board reads back (CHAIN.TXT, GTUSER.BBS, DOOR32.SYS) is left as it was.
  if (!WriteDropFile(door) && door.caller.DropFileType == kNoDropFile) NothingToWriteBack(door);
  if (door.out.CallerOnLine()) door.sys.port.ClosePort();
  door.frame.ConfigFile.reset();
  con.Flush(true);
  throw DoorExit{};
}

}  // namespace kestrel
