// Start-up: the command line and configuration, the drop file read into the caller record,
// local or remote operation settled, the status rows drawn, the port opened and the carrier
// handler armed.
#pragma once

namespace kestrel {

class Door;

// Returns only on success; every failure ends the program.
void OpenDoor(Door& door);

// Opens the caller's port as start-up does (through the board's connection with "FD", else the
// device), ending the door with "Fossil driver not initialized!" when the connection is not there.
void OpenCallerPort(Door& door);

}  // namespace kestrel
