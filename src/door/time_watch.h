// The time watch: keyboard inactivity and the time limit, looked at before every poll of a wait.
#pragma once

namespace kestrel {

class Door;

// Ends the call (CallEnd: inactivity, or time up) when the caller has been idle past the
// keyboard time-out or has fewer than two minutes left; refreshes the port of an idle remote
// caller.
void CheckTime(Door& door);

}  // namespace kestrel
