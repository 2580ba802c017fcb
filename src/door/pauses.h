// The clock as the door frame reads it, and its fixed pauses, waited in the one wait.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Seconds since midnight.
int32_t SecondsNow(Door& door);
// Seconds from `then` to `now`, both since midnight, across midnight too.
int32_t SecondsSince(int32_t then, int32_t now);

// `count` x 18 ticks of the PC's 18.2 Hz clock in milliseconds, about `count` seconds.
int64_t DelayMs(int16_t count);
// How often a fixed pause looks at the line.
inline constexpr int kPauseSliceMs = 50;

// Waits DelayMs(count) in the one wait: a call found over meanwhile (a hang-up, the time
// limit) ends at once, CallEnd. What is typed meanwhile is left for the next prompt.
void Delay(Door& door, int16_t count);
// The same for `ms` milliseconds.
void PauseMs(Door& door, int64_t ms);
// Delay for a message shown on the sysop's console alone: none when nobody sees the console
// (KESTREL_CONSOLE=none, the door on the caller's own line), where it would only keep a caller
// waiting before a blank screen.
void ConsolePause(Door& door, int16_t count);

}  // namespace kestrel
