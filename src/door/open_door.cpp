#include "display/clreol.h"
#include "display/console/console.h"
#include "display/display.h"
#include "display/primitives.h"
#include "door/door.h"
#include "door/porter.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "serial/port.h"

namespace kestrel {
namespace {

void ApplyLocalDefaults(Door& door) {
  CallerRecord& rec = door.caller;
  const platform::LocalTime now = door.sys.clock.Now();
  rec.UserName = "SysOp";
  rec.FirstName = "SysOp";
  rec.TimeAllowed = 999;
  rec.TimesOn = 1;
  rec.BoardName = "Local";
  rec.ComPort = 1;
  rec.NodeNumber = 1;
  rec.LocalMode = 1;
  rec.LocalDisplay = -1;
  rec.LogonTime = platform::TimeText(now).substr(0, 5);
  rec.LogonMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  const std::string date = platform::DateText(now);
  rec.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  rec.BaudRate = "LOCAL";
  rec.PortSpeed = "LOCAL";
  rec.AnsiActive = -1;
  rec.GraphicsMode = -1;
}

// The IRQ given after "/" (or "*"), or through %IRQ% from the environment.
int16_t IrqFromCommandLine(Door& door) {
  const CommandLine& line = door.command_line;
  if (!line.Has("/") && !line.Has("*")) return 0;
  if (line.Has("%IRQ%")) {
    return platform::ToInt16(platform::NumberAtStart(door.sys.env.Get("IRQ").value_or("")));
  }
  size_t slash = line.switches.find('/');
  size_t from = slash == std::string::npos ? 0 : slash + 1;
  return platform::ToInt16(platform::NumberAtStart(line.switches.substr(from, 2)));
}

[[noreturn]] void ConfigurationError(Door& door) {
  console::Console& con = door.sys.console;
  con.Beep();
  const std::string crlf(kCrLf);
  con.Write(crlf + "Configuration error!  You must specify the path to one of the following:" +
            crlf + "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT," + crlf +
            "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS" + crlf);
  con.Flush(true);
  Delay(door, 3);
  throw DoorExit{};
}

void OpenPortForCaller(Door& door) {
  DoorFrame& frame = door.frame;
  if (frame.UseFossil == 1) {
    door.sys.port.OpenPort(door.caller.ComPort, frame.FossilStatus, 8, 0, 0, 3, 1);
    if (frame.FossilStatus != serial::kFossilPresent) {
      ClearScreen(door, 0);
      Display(door, "Fossil driver not initialized!",
              {.fore = 12, .back = 0, .blink = 1, .row = 10, .line_end = 1, .centre = 1});
      Delay(door, 5);
      CloseDoor(door, "Y");
    }
  } else {
    door.sys.port.OpenPort(door.caller.ComPort, frame.ComIrq, 8, 0, 0, 3, 0);
  }
}

}  // namespace

void OpenDoor(Door& door) {
  Guarded(door, 0, [&] {
    CallerRecord& rec = door.caller;
    DoorFrame& frame = door.frame;
    console::Console& con = door.sys.console;

    if (door.sys.env.OsMajorVersion() < 3) {
      con.Beep();
      con.ClearTextArea();
      con.Write(std::string(kCrLf) + "This program requires the use of DOS 3.x and above!!");
      con.Beep();
      Delay(door, 3);
      CloseDoor(door, "N");
    }

    rec.TimeAdjust = 0;
    const platform::LocalTime now = door.sys.clock.Now();
    frame.StartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    frame.LastKeyTime = SecondsNow(door);
    door.cursor.CursorRow = 1;
    door.cursor.CursorCol = 1;

    frame.ComIrq = IrqFromCommandLine(door);
    frame.UseFossil = door.command_line.Has("FD") ? 1 : 0;

    if (door.command_line.Has("LOCAL")) {
      ApplyLocalDefaults(door);
    } else {
      // The configuration file and the drop-file readers come with start-up proper.
      ConfigurationError(door);
    }

    // A name without a blank gives no first name.
    const size_t blank = rec.UserName.find(' ');
    if (rec.FirstName.empty() && blank != std::string::npos) {
      rec.FirstName = rec.UserName.substr(0, blank);
    }
    rec.LocalMode = rec.BaudRate == "LOCAL" ? 1 : 0;
    StatusLine(door);
    if (rec.LocalMode == 1) return;

    OpenPortForCaller(door);
    frame.CarrierEventArmed = true;
  });
}

}  // namespace kestrel
