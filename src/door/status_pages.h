// The time accounting and the sysop's two status pages on the console's rows 24 and 25.
#pragma once

namespace kestrel {

namespace platform {
struct LocalTime;
}
class Door;

// Recomputes MinutesUsed and MinutesLeft from the clock, the time allowed and the sysop's
// changes, at the clock's time `now` (read once by the caller) or now.
void UpdateTimeLeft(Door& door, const platform::LocalTime& now);
void UpdateTimeLeft(Door& door);

// The time fields brought up to date, then the caller's page on the status rows when the
// console shows the call.
void StatusLine(Door& door);
// Switches the status rows between the caller's page and the sysop's key help.
void StatusHelp(Door& door);

}  // namespace kestrel
