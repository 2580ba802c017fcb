// The clock as the door frame reads it, and its fixed pauses: every pause ends the call at once
// when the caller hangs up (once the carrier event is armed).
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Seconds since midnight.
int32_t SecondsNow(Door& door);

// `count` x 18 ticks of the PC's 18.2 Hz clock in milliseconds, about `count` seconds.
int64_t DelayMs(int16_t count);
// How often a fixed pause looks at the line.
inline constexpr int kPauseSliceMs = 50;

// Waits DelayMs(count). While the carrier event is armed a caller who hangs up (or a request to
// end) ends the call at once, as in the waits for keys: CallEnd, carrier lost.
void Delay(Door& door, int16_t count);
// Delay for a message shown on the sysop's console alone: none when nobody sees the console
// (KESTREL_CONSOLE=none, the door on the caller's own line), where it would only keep a caller
// waiting before a blank screen.
void ConsolePause(Door& door, int16_t count);
// For the loops of fixed pauses: true when, with the carrier event armed, the caller's line is
// gone or the process was asked to end; the call then ends as carrier lost.
bool HungUpOrStopped(Door& door);

}  // namespace kestrel
