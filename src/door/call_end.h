// How a call ends. A wait or a watch that finds the call over throws CallEnd with the reason;
// the top of the call catches it once and runs the orderly end, which says goodbye or not as
// the reason asks. The error trap and the silent ends of start-up end the program instead,
// with DoorExit.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

enum class Ending : uint8_t {
  kSaid,         // the digest ran to its end, or start-up ended it with a word to the caller
  kSkipped,      // start-up ended it before anything could be said
  kCarrierLost,  // the caller hung up, or the door was asked to end
  kTimeUp,       // fewer than two minutes left
  kInactivity,   // no key within the keyboard time-out
  kSysopDrop,    // the sysop's F8
  kSilentLine,   // a connection of the telnet service that never sent a byte
};

struct CallEnd {
  Ending ending;
};

// How the call ended, for the system log: "the digest ran to its end", "the caller hung up", ...
const char* EndingText(Ending ending);

// Whether the orderly end sends the farewell: not when the caller has gone or was never greeted.
constexpr bool SaysGoodbye(Ending ending) {
  return ending != Ending::kSkipped && ending != Ending::kCarrierLost &&
         ending != Ending::kSilentLine;
}

// Thrown by ErrorTrap and the silent ends of start-up; main catches it and the program returns
// 0. Unwinding restores the terminal and releases the port through destructors.
struct DoorExit {};

// The one rule for "the line is gone": the process was asked to end, or, with the handler
// armed, the caller's line has lost its carrier. Never once the orderly end is under way.
bool LineGone(Door& door);

// The boundary between two of the door frame's steps: the call ends (carrier lost) when the
// line is gone.
void ServiceCarrierEvent(Door& door);

}  // namespace kestrel
