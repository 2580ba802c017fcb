// The orderly end, and the top of the call that runs it once however the call ended.
#pragma once

#include "door/call_end.h"

namespace kestrel {

class Door;

// Says why the call ends where the ending has words of its own (inactivity, time up, the
// caller gone), the farewell when the ending says goodbye, then writes the drop file back and
// releases the port. A hang-up or a request to end while it speaks turns it into the end of a
// lost carrier. In a local run nothing is written back. Returns; ErrorTrap may still end the
// program from inside it.
void CloseDoor(Door& door, Ending ending);

// Runs `call` (start-up and what follows) and then the orderly end once: Ending::kSaid when
// `call` returns, else the ending it reported.
template <typename Call>
void RunCall(Door& door, Call&& call) {
  Ending ending = Ending::kSaid;
  try {
    call();
  } catch (const CallEnd& end) {
    ending = end.ending;
  }
  CloseDoor(door, ending);
}

}  // namespace kestrel
