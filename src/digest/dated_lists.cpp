#include "digest/sections.h"

namespace kestrel {

// The dated sections come with the calendar; until then they find nothing to show.
void ShowHistory(Door&) {}
void ShowBirthdays(Door&) {}
void ShowSpecialReminders(Door&) {}
void ShowDatedReminders(Door&) {}
std::string PersonalFileName(const std::string&) { return {}; }
void ShowPersonalRemindersByDay(Door&, const std::string&) {}
void ShowPersonalRemindersToday(Door&, const std::string&) {}

}  // namespace kestrel
