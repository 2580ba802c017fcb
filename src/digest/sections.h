// The digest's sections, from history and birthdays to the new bulletins, and the centred line
// they print. A section reads its data file from the door's current directory and prints through
// Display; a missing file prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace kestrel {

class Door;

void ShowHistory(Door& door);
void ShowBirthdays(Door& door);
void ShowSpecialReminders(Door& door);
void ShowDatedReminders(Door& door);
std::string PersonalFileName(const std::string& user_name);
void ShowPersonalRemindersByDay(Door& door, const std::string& file_name);
void ShowPersonalRemindersToday(Door& door, const std::string& file_name);
void ShowQuote(Door& door);
// Each true when its question was asked (and so waited for the caller).
bool ShowPictureOfMonth(Door& door);
bool ShowPictureOfDay(Door& door);
void ShowNewBulletins(Door& door);

struct Bulletin {
  std::string name;
  platform::LocalTime date;  // last written
};
// Regular files of the current directory whose names begin with "BUL" and that the viewer can
// open by that name, in name order as DOS names compare (ignoring case).
std::vector<Bulletin> ListBulletins(Door& door);

// The digest's line: centred, one line break after it, colour codes printed as they are.
void PrintLine(Door& door, std::string_view text, int16_t fore, int16_t back);

}  // namespace kestrel
