// The KSTA module's main sequence: what runs when the board starts the door for a caller.
#pragma once

namespace kestrel {

class Door;

// Runs the whole call; ends the program through CloseDoor (a DoorExit is thrown).
[[noreturn]] void RunMainSequence(Door& door);

// Everything after start-up: the digest from the seeding of the random generator to the end.
[[noreturn]] void RunDigest(Door& door);

// The door's identity.
inline constexpr const char* kDoorName = "Kestrel Almanac";
inline constexpr const char* kDoorVersion = " v" KESTREL_VERSION;

}  // namespace kestrel
