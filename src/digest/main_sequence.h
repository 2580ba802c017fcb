// The main sequence: what runs when the board starts the door for a caller.
#pragma once

namespace kestrel {

class Door;

// The whole call: start-up, the digest, and the orderly end however the call ended. Returns
// after the end; the error trap and the silent ends of start-up end the program (DoorExit).
void RunMainSequence(Door& door);

// Everything after start-up up to the orderly end: the digest from the seeding of the random
// generator to the new bulletins. A wait that finds the call over throws CallEnd.
void RunDigest(Door& door);

// The door's identity.
inline constexpr const char* kDoorName = "Kestrel Almanac";
inline constexpr const char* kDoorVersion = " v" KESTREL_VERSION;

}  // namespace kestrel
