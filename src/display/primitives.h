// Local console primitives the door frame uses around the output routine.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Waits `count` x 18 ticks of the PC's 18.2 Hz clock, about `count` seconds.
void Delay(Door& door, int16_t count);

// Erases the character before the console cursor (at column 1, the last one of the row above;
// at row 1, column 1 nothing moves) and returns where the cursor went.
void LocalBackspace(Door& door, int16_t& row, int16_t& col);

// A PC text attribute from a colour pair (a foreground of 16-31 blinks), and back.
void MakeAttribute(int16_t fore, int16_t back, int16_t& attribute);
void SplitAttribute(int16_t& fore, int16_t& back, int16_t attribute);

}  // namespace kestrel
