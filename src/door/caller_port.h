// The caller's port: which line the caller is on, opened as start-up opens it, and the refresh
// of a caller's line while the caller is idle.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Opens the caller's port: the board's connection with "FD", the descriptor DOOR32.SYS names,
// else the port's device. A board's connection that is not there says "Fossil driver not
// initialized!" and ends the call (CallEnd, said).
void OpenCallerPort(Door& door);

// For a caller on the port's device idle `idle` seconds: about one and two minutes in, the port
// is closed and opened again; a line found gone then ends the call (CallEnd, carrier lost). A
// line the board handed over is left as it is.
void RefreshIdlePort(Door& door, int32_t idle);

// True when the door's bytes reach the caller's terminal as they are sent: a device, a socket,
// the door as the telnet server. A board's pseudo-terminal or pipes may convert them.
bool CallerSeesDoorsBytes(const Door& door);

}  // namespace kestrel
