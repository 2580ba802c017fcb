// The ANSI detection at the start of a call: the caller's terminal asked for a cursor report.
#pragma once

namespace kestrel {

class Door;

// Asks the caller's terminal for a cursor report and switches AnsiActive on when it answers.
void DetectAnsi(Door& door);

}  // namespace kestrel
