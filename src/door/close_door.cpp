#include "display/console/console.h"
#include "display/display.h"
#include "door/door.h"
#include "door/porter.h"
#include "serial/port.h"

namespace kestrel {

void CloseDoor(Door& door, std::string_view mode) {
  (void)mode;  // the farewell texts and the write-back come with the drop-file writers
  door.frame.ConfigFile.reset();
  console::Console& con = door.sys.console;
  if (door.command_line.Has("LOCAL")) {
    // Nothing is written back in a local run.
    con.Write(std::string(kCrLf) + "Returning you to DOS" + std::string(kCrLf));
    con.Flush(true);
    throw DoorExit{};
  }
  if (door.caller.LocalMode == 0) door.sys.port.ClosePort();
  con.Flush(true);
  throw DoorExit{};
}

}  // namespace kestrel
