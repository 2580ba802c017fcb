// Start-up: the command line and configuration, the drop file read into the caller record,
// local or remote operation settled, the status rows drawn, the port opened and the carrier
// handler armed.
#pragma once

namespace kestrel {

class Door;

// Returns only on success. A failure ends the program (DoorExit, through the error trap or
// silently), or ends the call before it starts (CallEnd: an old system, a board's connection
// that is not there).
void OpenDoor(Door& door);

}  // namespace kestrel
