// The one context every routine of the door receives: the caller record, the door-frame state,
// the output cursor and the platform services. No globals: a test builds as many doors as it
// likes, each with its own fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "display/output.h"
#include "display/utf8_caller.h"
#include "door/call_end.h"
#include "door/command_line.h"
#include "door/cursor_report.h"
#include "dropfile/caller_record.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "serial/port.h"

namespace kestrel {

namespace platform {
class Clock;
class Environment;
class Processes;
class StopSignal;
}  // namespace platform
namespace console {
class Console;
}

struct Services {
  platform::Clock& clock;
  platform::Environment& env;
  platform::Files& files;
  console::Console& console;
  serial::SerialPort& port;
  platform::StopSignal& stop;
  platform::Processes& processes;
};

// Door-frame state.

struct DoorFrame {
  int32_t LastKeyTime = 0;
  // Seconds since midnight when the door's last send to the caller ended: a caller reading
  // what keeps coming (a long picture) is not idle.
  int32_t LastSendTime = 0;
  // The idle port refresh last done: 0 none, 1 about a minute in, 2 about two.
  int8_t IdleRefreshes = 0;
  int32_t StartSecond = 0;  // seconds since midnight when start-up began
  int16_t StartMinute = 0;
  int16_t KeyboardTimeout = 0;
  bool ChatActive = false;
  int16_t InputDepth = 0;  // GetInput calls under way, one inside another
  bool StatusHelpShown = false;
  std::string SysopFirstName;
  std::string SysopLastName;
  // The configuration file, left open by start-up until the main sequence closes it.
  std::unique_ptr<platform::TextReader> ConfigFile;
  // The files start-up read and the end writes back, held so that the end writes those files
  // and no other: the drop file (USERS.SYS for its type), PCBoard's users file, and the
  // PCBOARD.SYS beside USERS.SYS.
  std::unique_ptr<platform::HeldFile> DropFile;
  std::unique_ptr<platform::HeldFile> UsersFile;
  std::unique_ptr<platform::HeldFile> PcboardSysFile;
  // The carrier-lost handler is armed from the end of start-up until the end.
  bool CarrierEventArmed = false;
  // The waits watch the time limit and inactivity from the end of start-up (a local run's
  // too) until the end; not in the error trap.
  bool TimeWatched = false;
  // Set once the orderly end stops listening for another ending, so that its own output and
  // pauses cannot end the call a second time.
  bool EndUnderWay = false;
  // Set once the orderly end has begun: while it says why and goodbye, only a hang-up ends it.
  bool Closing = false;
  // The day the digest started, "MM-DD-YYYY", read once.
  std::string Today;
  // The caller's bytes on their way to the waits: late cursor reports taken out.
  CursorReportFilter CursorReports;
  Utf8KeyDecoder CallerUtf8;  // "UTF8": the caller's characters to CP437 bytes
  std::string CallerBytes;
};

class Door final : private OutputHooks {
 public:
  Door(Services services, CommandLine command_line);
  ~Door() override = default;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  Services sys;
  const CommandLine command_line;
  CallerRecord caller;
  DoorFrame frame;
  // Every text to the caller and the console goes out here; it holds the output cursor.
  Output out;
  // Seeded from the time of day at start; the quote of the day is its only user.
  std::mt19937 random;
  // Why the door ended, when it ended on an error: the program says it on standard error once
  // the terminal is given back. Empty after a normal end.
  std::string exit_report;
  // How the call ended once the orderly end ran; empty when start-up or the error trap ended
  // the program instead.
  std::optional<Ending> ending;

 private:
  void StepBoundary() override;
  void RedrawStatusRows() override;
};

// Where the caller is: the board's connection ("FD"), the descriptor DOOR32.SYS names, or the
// port's device.
serial::LineChoice CallerLine(const Door& door);

// True when `fd` reaches the caller's line: the open port's, or (before it opens) the board's
// connection or the descriptor the drop file names. Nothing for the sysop goes there.
bool CallersLineReaches(const Door& door, int fd);

// Seats the sysop's console once the caller's line is known (or the door ends before), never on
// that line.
void SeatConsole(Door& door);

}  // namespace kestrel
