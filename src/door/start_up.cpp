#include "door/start_up.h"

#include <string>
#include <string_view>

#include "display/console/console.h"
#include "display/output.h"
#include "door/call_end.h"
#include "door/caller_port.h"
#include "door/door.h"
#include "door/drop_file.h"
#include "door/error_trap.h"
#include "door/pauses.h"
#include "door/status_pages.h"
#include "dropfile/registry.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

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
  rec.LocalMode = true;
  rec.LocalDisplay = true;
  rec.LogonTime = platform::HhMmText(now);
  rec.LogonMinute = static_cast<int16_t>(platform::MinuteOfDay(now));
  const std::string date = platform::DateText(now);
  rec.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  rec.BaudRate = "LOCAL";
  rec.PortSpeed = "LOCAL";
  rec.AnsiActive = true;
  rec.GraphicsMode = true;
}

[[noreturn]] void ConfigurationError(Door& door) {
  const CommandLine& line = door.command_line;
  const std::string source =
      line.drop_file.empty() ? "line 1 of " + line.config_path : std::string("DROPFILE=");
  door.exit_report = "configuration error: " + source + ", \"" + door.caller.DropFilePath +
                     "\", names none of the drop files the door reads (USERS.SYS, PCBOARD.SYS, "
                     "DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, "
                     "CHAIN.TXT, GTUSER.BBS, TRIBBS.SYS)";
  SeatConsole(door);
  console::Console& con = door.sys.console;
  con.Beep();
  const std::string crlf(kCrLf);
  con.Write(crlf + "Configuration error!  You must specify the path to one of the following:" +
            crlf + "USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT," +
            crlf + "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS" + crlf);
  con.Flush(true);
  ConsolePause(door, 3);
  throw DoorExit{};
}

[[noreturn]] void NoConfigurationFile(Door& door) {
  door.exit_report = "no configuration file has been specified (see kestrel-almanac --help)";
  ErrorScreen(door, "No Configuration file has been specified!", 3);
  throw DoorExit{};
}

// Replaces the first occurrence of each board variable (in any letter case) by its value; an
// unset one inserts nothing, and the value and the rest of the path keep their letter case.
std::string ExpandBoardVariables(Door& door, std::string path) {
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"}) {
    const std::string token = std::string("%") + name + "%";
    const size_t at = platform::ToUpper(path).find(token);
    if (at == std::string::npos) continue;
    path.replace(at, token.size(), door.sys.env.Get(name).value_or(""));
  }
  return path;
}

// Line `number` of the configuration file, the next one; a missing line is a run-time failure.
std::string ConfigLine(Door& door, int number, std::string_view holds) {
  std::string line;
  if (!door.frame.ConfigFile->ReadLine(line)) {
    throw platform::DoorFailure(platform::error::kInputPastEnd,
                                "line " + std::to_string(number) + " (" + std::string(holds) +
                                    ") is missing: the file ends after " +
                                    std::to_string(number - 1),
                                door.command_line.config_path);
  }
  return platform::Trim(line);
}

void ReadConfiguration(Door& door) {
  Guarded(door, location::kConfigFile, [&] {
    CallerRecord& rec = door.caller;
    door.frame.ConfigFile = door.sys.files.OpenText(door.command_line.config_path);
    // Read even when DROPFILE= overrides it: the lines after it keep their places.
    const std::string configured = ConfigLine(door, 1, "the drop file's path");
    const std::string& given = door.command_line.drop_file;
    // As configured: the exact path is looked up first, letter case ignored only without it.
    rec.DropFilePath = given.empty() ? ExpandBoardVariables(door, configured) : given;
    rec.BoardName = ConfigLine(door, 2, "the board's name");
    door.frame.SysopFirstName = ConfigLine(door, 3, "the sysop's first name");
    door.frame.SysopLastName = ConfigLine(door, 4, "the sysop's last name");
    rec.SysopName = door.frame.SysopFirstName + " " + door.frame.SysopLastName;
  });
}

// For a format that gives neither port nor node: configuration lines 5 and 6, when present.
void ReadPortAndNodeConfiguration(Door& door) {
  Guarded(door, location::kConfigFile, [&] {
    CallerRecord& rec = door.caller;
    std::string line;
    if (door.frame.ConfigFile->ReadLine(line)) {
      rec.ComPort = platform::ToInt16(platform::NumberAtStart(line));
      if (door.frame.ConfigFile->ReadLine(line)) {
        rec.NodeNumber = platform::ToInt16(platform::NumberAtStart(line));
      }
    }
    if (rec.ComPort < 1) rec.ComPort = 1;
    if (rec.NodeNumber < 1) rec.NodeNumber = 1;
  });
}

// Runs the reader of the format that the end of the drop-file path names.
void ReadBoardsDropFile(Door& door) {
  const DropFileFormat* format = FormatForPath(door.caller.DropFilePath);
  if (format == nullptr) ConfigurationError(door);
  if (format->port_and_node_configured) ReadPortAndNodeConfiguration(door);
  ReadDropFile(door, *format);
}

}  // namespace

void OpenDoor(Door& door) {
  Guarded(door, 0, [&] {
    CallerRecord& rec = door.caller;
    DoorFrame& frame = door.frame;
    console::Console& con = door.sys.console;

    if (door.sys.env.OsMajorVersion() < 3) {
      SeatConsole(door);
      con.Beep();
      con.ClearTextArea();
      con.Write(std::string(kCrLf) + "This program requires the use of DOS 3.x and above!!");
      door.exit_report = "this kernel's major version is below 3";
      con.Beep();
      Delay(door, 3);
      throw CallEnd{Ending::kSkipped};
    }

    rec.TimeAdjust = 0;
    frame.StartMinute = static_cast<int16_t>(platform::MinuteOfDay(door.sys.clock.Now()));
    frame.LastKeyTime = SecondsNow(door);
    frame.StartSecond = frame.LastKeyTime;
    door.out.cursor.CursorRow = 1;
    door.out.cursor.CursorCol = 1;

    door.out.SetCallerTakesUtf8(door.command_line.utf8);

    if (door.command_line.local) {
      ApplyLocalDefaults(door);
    } else {
      if (door.command_line.config_path.empty()) NoConfigurationFile(door);
      ReadConfiguration(door);
      ReadBoardsDropFile(door);
    }

    // A name without a blank gives no first name.
    const size_t blank = rec.UserName.find(' ');
    if (rec.FirstName.empty() && blank != std::string::npos) {
      rec.FirstName = rec.UserName.substr(0, blank);
    }
    rec.LocalMode = rec.BaudRate == "LOCAL";
    StatusLine(door);
    if (!door.out.CallerOnLine()) {
      SeatConsole(door);
      frame.TimeWatched = !door.command_line.dry_run;
      return;
    }
    if (door.command_line.dry_run) return;  // no caller to open a line to

    OpenCallerPort(door);
    SeatConsole(door);
    frame.CarrierEventArmed = true;
    frame.TimeWatched = true;
  });
}

}  // namespace kestrel
