#include "door/door.h"

#include <utility>

#include "display/console/console.h"
#include "door/call_end.h"
#include "door/status_pages.h"
#include "dropfile/registry.h"

namespace kestrel {

Door::Door(Services services, CommandLine command_line)
    : sys(services), command_line(std::move(command_line)), out(caller, sys.console, sys.port) {
  out.SetHooks(this);
}

void Door::StepBoundary() {
  ServiceCarrierEvent(*this);
}

void Door::RedrawStatusRows() {
  StatusLine(*this);
}

serial::LineChoice CallerLine(const Door& door) {
  using serial::Connection;
  using serial::Telnet;
  const CommandLine& args = door.command_line;
  const CallerRecord& rec = door.caller;
  if (args.board_connection) {
    return {.connection = Connection::kBoard,
            .telnet = args.telnet_server ? Telnet::kServer : Telnet::kOff};
  }
  if (rec.DropFileType == kDoor32Sys && (rec.CommType == 1 || rec.CommType == 2)) {
    const bool socket = rec.CommType == 2;
    return {.connection = Connection::kInherited,
            .fd = rec.CommHandle,
            .socket = socket,
            .telnet = socket && !args.no_telnet ? Telnet::kDecode : Telnet::kOff};
  }
  return {.connection = Connection::kDevice};
}

bool CallersLineReaches(const Door& door, int fd) {
  if (door.sys.port.Reaches(fd)) return true;
  if (door.command_line.local) return false;
  const serial::LineChoice line = CallerLine(door);
  switch (line.connection) {
    case serial::Connection::kBoard:
      return serial::SameConnection(fd, 0) || serial::SameConnection(fd, 1);
    case serial::Connection::kInherited:
      return line.fd >= 0 && serial::SameConnection(fd, line.fd);
    case serial::Connection::kDevice:
      return false;  // not open yet: the device is nobody's line
  }
  return false;
}

void SeatConsole(Door& door) {
  door.sys.console.Seat([&door](int fd) { return CallersLineReaches(door, fd); });
}

}  // namespace kestrel
