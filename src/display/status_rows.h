// The sysop's two status rows on the local console, rows 24 and 25: the caller's page (line,
// name, minutes used and left, the time) and the page of the sysop's keys.
#pragma once

#include "dropfile/caller_record.h"
#include "platform/clock.h"

namespace kestrel {

struct OutputCursor;
namespace console {
class Console;
}

// Each page leaves the console's cursor back at the output cursor. `pcboard`: the caller came
// from a PCBoard file, whose sysop flag (Alt-N, Alt-X) the pages show.
void DrawCallerPage(console::Console& con, const CallerRecord& rec, const platform::LocalTime& now,
                    const OutputCursor& cursor, bool pcboard);
void DrawKeyHelpPage(console::Console& con, const CallerRecord& rec, const OutputCursor& cursor,
                     bool pcboard);

}  // namespace kestrel
