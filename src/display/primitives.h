// Local console primitives the door frame uses around the output routine.
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

// Waits `count` x 18 ticks of the PC's 18.2 Hz clock, about `count` seconds.
void Delay(Door& door, int16_t count);

}  // namespace kestrel
