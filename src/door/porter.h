// The PORTER module: the door frame around the digest. Start-up, the orderly end, the time and
// carrier watch and ANSI detection.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

class Door;

// Reads the command line and configuration, fills the caller record, settles local or remote
// operation, draws the status rows, opens the port and arms the carrier handler. Returns only
// on success; every failure ends the program.
void OpenDoor(Door& door);

// The single way out once start-up has begun: farewell texts for mode "Y" (any case), the
// drop file written back, the port released, exit code 0. Never returns.
[[noreturn]] void CloseDoor(Door& door, std::string_view mode);

// Ends the call after the caller hung up. Never returns.
[[noreturn]] void CarrierLost(Door& door);

// The boundary between two of the door frame's steps: runs CarrierLost when the line is gone
// (and the handler is armed) or the process was asked to end.
void ServiceCarrierEvent(Door& door);

// Asks the caller's terminal for a cursor report and switches AnsiActive on when it answers.
void DetectAnsi(Door& door);

// Seconds since midnight.
int32_t SecondsNow(Door& door);

}  // namespace kestrel
