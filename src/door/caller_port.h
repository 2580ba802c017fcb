// The caller's port: which line the caller is on, opened as start-up opens it.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Opens the caller's port: the board's connection with "FD", the descriptor DOOR32.SYS names,
// else the port's device. A board's connection that is not there says "Fossil driver not
// initialized!" and ends the call (CallEnd, said).
void OpenCallerPort(Door& door);

}  // namespace kestrel
