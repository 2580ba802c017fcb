// The dated list sections: history, birthdays, special reminders, date-sensitive reminders and
// the caller's personal reminders. Each streams its file in blocks, looking for today's prefixes
// at line starts, so a file of any length costs the memory of one block.
#include <array>
#include <memory>
#include <string>

#include "digest/calendar.h"
#include "digest/sections.h"
#include "display/output.h"
#include "door/door.h"
#include "platform/files.h"

namespace kestrel {
namespace {

struct Colors {
  int16_t fore;
  int16_t back;
};

// What a matching line shows: the whole line behind a prefix, or the line from position 4 on
// (after a day or month name).
enum class Item { kWholeLine, kAfterName };

struct DatedList {
  const char* file;
  const char* heading;  // nullptr: no heading
  Colors heading_colors;
  DatedBy dated;
  const char* prefix;
  Item item;
  Colors item_colors;
};

constexpr DatedList kHistory = {.file = "HISTORY.DAT",
                                .heading = "Important Events In History :",
                                .heading_colors = {14, 0},
                                .dated = DatedBy::kMonthDay,
                                .prefix = "On ",
                                .item = Item::kWholeLine,
                                .item_colors = {9, 0}};
constexpr DatedList kBirthdays = {.file = "BIRTHDAY.DAT",
                                  .heading = "BirthDays Famous and Infamous Today :",
                                  .heading_colors = {14, 0},
                                  .dated = DatedBy::kMonthDay,
                                  .prefix = "Born on ",
                                  .item = Item::kWholeLine,
                                  .item_colors = {9, 0}};
constexpr DatedList kSpecial = {.file = "REMIND.DAT",
                                .heading = "SPECIAL REMINDERS : ",
                                .heading_colors = {0, 7},
                                .dated = DatedBy::kDayOrMonthName,
                                .prefix = "",
                                .item = Item::kAfterName,
                                .item_colors = {1, 7}};
constexpr DatedList kDated = {.file = "REMINDME.DAT",
                              .heading = "Date Sensitive Reminders :",
                              .heading_colors = {6, 0},
                              .dated = DatedBy::kFullDate,
                              .prefix = "",
                              .item = Item::kWholeLine,
                              .item_colors = {9, 0}};
// The personal file is named after the caller; it is read twice, once per pass.
constexpr DatedList kPersonalByDay = {.file = nullptr,
                                      .heading = "PERSONAL REMINDERS : ",
                                      .heading_colors = {0, 7},
                                      .dated = DatedBy::kDayOrMonthName,
                                      .prefix = "",
                                      .item = Item::kAfterName,
                                      .item_colors = {1, 7}};
constexpr DatedList kPersonalToday = {.file = nullptr,
                                      .heading = nullptr,
                                      .heading_colors = {0, 0},
                                      .dated = DatedBy::kMonthDay,
                                      .prefix = "",
                                      .item = Item::kWholeLine,
                                      .item_colors = {9, 0}};

void ShowDatedList(Door& door, const DatedList& list, std::string_view file) {
  const platform::Files& files = door.sys.files;
  if (!files.CanOpen(file)) return;
  const DayMatcher today(door.frame.Today);
  if (list.heading != nullptr) {
    PrintLine(door, std::string(list.heading) + std::string(kCrLf), list.heading_colors.fore,
              list.heading_colors.back);
  }
  std::unique_ptr<platform::TextReader> reader = files.OpenText(file);
  const std::array<std::string_view, 2> keys = today.Keys(list.dated);
  std::string item;
  reader->ForEachLineStartingWith(
      keys,
      [&](std::string_view line) {
        item.assign(list.prefix);
        // A name line of three characters shows an empty item.
        if (list.item == Item::kWholeLine) {
          item += line;
        } else if (line.size() > 3) {
          item.append(line, 3);
        }
        item += kCrLf;
        PrintLine(door, item, list.item_colors.fore, list.item_colors.back);
      },
      [&door] { door.out.FlushIfDue(); });
}

}  // namespace

void ShowHistory(Door& door) {
  ShowDatedList(door, kHistory, kHistory.file);
}
void ShowBirthdays(Door& door) {
  ShowDatedList(door, kBirthdays, kBirthdays.file);
}
void ShowSpecialReminders(Door& door) {
  ShowDatedList(door, kSpecial, kSpecial.file);
}
void ShowDatedReminders(Door& door) {
  ShowDatedList(door, kDated, kDated.file);
}

std::string PersonalFileName(const std::string& user_name) {
  std::string name = user_name.substr(0, 8);
  // Only letters and the characters between "Z" and "a" survive in a DOS file name here, but
  // for the backslash: the files layer takes it as a separator ("\tmp\abc" is no name).
  for (char& c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 'A' || code > 'z' || c == '\\') c = 'Z';
  }
  return name + ".DAT";
}

void ShowPersonalRemindersByDay(Door& door, const std::string& file_name) {
  ShowDatedList(door, kPersonalByDay, file_name);
}

void ShowPersonalRemindersToday(Door& door, const std::string& file_name) {
  ShowDatedList(door, kPersonalToday, file_name);
}

}  // namespace kestrel
