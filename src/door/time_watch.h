// The time, inactivity and carrier watch, and the time accounting the status rows show.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Seconds since midnight.
int32_t SecondsNow(Door& door);

// Recomputes MinutesUsed and MinutesLeft from the clock, the time allowed and the sysop's
// changes; the time watch and the write-back read what this leaves.
void UpdateTimeLeft(Door& door);

// Ends the call on keyboard inactivity or an exhausted time limit; refreshes the port of an
// idle remote caller.
void CheckTime(Door& door);

// Ends the call after the caller hung up. Never returns.
[[noreturn]] void CarrierLost(Door& door);

// The boundary between two of the door frame's steps: runs CarrierLost when the line is gone
// (and the handler is armed) or the process was asked to end.
void ServiceCarrierEvent(Door& door);

// `count` x 18 ticks of the PC's 18.2 Hz clock in milliseconds, about `count` seconds.
int64_t DelayMs(int16_t count);
// How often a fixed pause looks at the line.
inline constexpr int kPauseSliceMs = 50;

// Waits DelayMs(count). While the carrier event is armed a caller who hangs up (or a request to
// end) ends the call at once, as in the waits for keys.
void Delay(Door& door, int16_t count);
// For the loops of fixed pauses: true when, with the carrier event armed, the caller's line is
// gone or the process was asked to end; CarrierLost is then due.
bool HungUpOrStopped(Door& door);

// The time fields brought up to date, then the caller's page on the status rows when the
// console shows the call.
void StatusLine(Door& door);
// Switches the status rows between the caller's page and the sysop's key help.
void StatusHelp(Door& door);

}  // namespace kestrel
