// The time accounting and the sysop's two status pages on the console's rows 24 and 25.
#pragma once

namespace kestrel {

class Door;

// Recomputes MinutesUsed and MinutesLeft from the clock, the time allowed and the sysop's
// changes; the time watch and the write-back read what this leaves.
void UpdateTimeLeft(Door& door);

// The time fields brought up to date, then the caller's page on the status rows when the
// console shows the call.
void StatusLine(Door& door);
// Switches the status rows between the caller's page and the sysop's key help.
void StatusHelp(Door& door);

}  // namespace kestrel
