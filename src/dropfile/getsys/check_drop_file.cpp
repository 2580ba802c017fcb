#include "display/console/console.h"
#include "display/display.h"
#include "display/primitives.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace kestrel {

void CheckDropFile(Door& door, const std::string& path, int16_t location) {
  if (door.sys.files.CanOpen(path)) return;
  // Said on the console only: the caller's line may not even be open yet.
  console::Console& con = door.sys.console;
  con.ClearTextArea();
  con.Beep();
  con.SetColor(12, 0);
  con.Locate(19, 20);
  con.Write("Error reading System File!!" + std::string(kCrLf));
  Delay(door, 4);
  ErrorTrap(door, platform::error::kFileNotFound, location, path);
}

}  // namespace kestrel
