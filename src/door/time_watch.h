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

// Waits `count` x 18 ticks of the PC's 18.2 Hz clock, about `count` seconds.
void Delay(Door& door, int16_t count);

// The time fields brought up to date, then the caller's page on the status rows when the
// console shows the call.
void StatusLine(Door& door);
// Switches the status rows between the caller's page and the sysop's key help.
void StatusHelp(Door& door);

}  // namespace kestrel
