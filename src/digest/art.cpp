#include <algorithm>
#include <string>
#include <vector>

#include "digest/calendar.h"
#include "digest/sections.h"
#include "door/door.h"
#include "door/line_input.h"
#include "door/viewers.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

// Both picture questions take one key and count 30 seconds of silence as no.
bool SaysYes(Door& door, std::string_view question) {
  const std::optional<std::string> answer = GetInput(door, {.max_length = 1,
                                                            .timeout = 30,
                                                            .echo_fore = 2,
                                                            .return_when_full = true,
                                                            .prompt = question,
                                                            .prompt_fore = 2});
  return answer == "Y" || answer == "y";
}

}  // namespace

// Listed by the door itself: nodes sharing the directory never trample each other's listing.
std::vector<Bulletin> ListBulletins(Door& door) {
  std::vector<Bulletin> found;
  for (const platform::DirectoryEntry& entry : door.sys.files.List(".")) {
    if (platform::ToUpper(entry.name).rfind("BUL", 0) != 0) continue;
    // The viewer trims blanks and reads a backslash as "/": such a name would open another
    // file, or none, instead of this one.
    if (entry.name.back() == ' ' || entry.name.find('\\') != std::string::npos) continue;
    found.push_back({entry.name, platform::LocalTimeAt(entry.mtime)});
  }
  std::sort(found.begin(), found.end(), [](const Bulletin& a, const Bulletin& b) {
    const std::string ua = platform::ToUpper(a.name), ub = platform::ToUpper(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return found;
}

bool ShowPictureOfMonth(Door& door) {
  const std::string name = platform::TrimRight(MonthName(door.frame.Today)) + ".ANS";
  if (!door.sys.files.CanOpen(name)) return false;
  if (SaysYes(door, "                   Do You Want To See The ANSI Of The Month?")) {
    PrintLine(door, "<Press ENTER To End Display>", 0, 0);
    ShowRawFile(door, name);
  }
  return true;
}

bool ShowPictureOfDay(Door& door) {
  const std::string name = door.frame.Today.substr(0, 5) + ".ANS";
  if (!door.sys.files.CanOpen(name)) return false;
  if (SaysYes(door, "               Do You Want to See The ANSI of The Day?")) {
    ShowRawFile(door, name);
  }
  return true;
}

void ShowNewBulletins(Door& door) {
  const std::string& today = door.frame.Today;
  const int month = static_cast<int>(platform::NumberAtStart(today.substr(0, 2)));
  const int day = static_cast<int>(platform::NumberAtStart(today.substr(3, 2)));
  const int year = static_cast<int>(platform::NumberAtStart(today.substr(6)));
  std::vector<Bulletin> bulletins;
  try {
    bulletins = ListBulletins(door);
  } catch (const platform::DoorFailure&) {
    return;  // a directory that cannot be listed has no new bulletins to show
  }
  for (const Bulletin& b : bulletins) {
    // New: this month, from seven days before today to the month's end. A date inside that
    // window in another year is an old bulletin, not a new one.
    if (b.date.year != year || b.date.month != month || b.date.day + 7 < day) continue;
    ShowTextFile(door, b.name, true, true);
  }
}

}  // namespace kestrel
