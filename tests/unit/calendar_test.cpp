#include "digest/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;

struct NameCase {
  const char* date;
  const char* name;
};

TEST(CalendarDayNameTest, NamesTheDaysOfTheWeek) {
  const NameCase cases[] = {
      {"12-21-2026", "Monday  "}, {"02-29-2000", "Tuesday "}, {"01-01-2000", "Saturday"},
      {"04-05-1993", "Monday  "}, {"09-01-1993", "Wednesdy"}, {"12-24-2026", "Thursday"},
      {"12-25-2026", "Friday  "}, {"12-27-2026", "Sunday  "},
  };
  for (const NameCase& c : cases) EXPECT_EQ(DayName(c.date), c.name) << c.date;
}

TEST(CalendarDayNameTest, EveryDayFrom1900To2100IsItsTrueWeekday) {
  using namespace std::chrono;
  const sys_days last = year{2100} / December / 31;
  for (sys_days day = year{1900} / January / 1; day <= last; day += days{1}) {
    const year_month_day ymd{day};
    char date[16];
    std::snprintf(date, sizeof date, "%02u-%02u-%04d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    ASSERT_EQ(DayName(date), DayNames[weekday{day}.c_encoding()]) << date;
  }
}

TEST(CalendarMonthNameTest, NamesEveryMonthInEightCharacters) {
  const NameCase cases[] = {
      {"01-15-1994", "January "}, {"02-15-1994", "February"}, {"03-15-1994", "March   "},
      {"04-15-1994", "April   "}, {"05-01-1994", "May     "}, {"06-15-1994", "June    "},
      {"07-15-1994", "July    "}, {"08-15-1994", "August  "}, {"09-15-1994", "Septembr"},
      {"10-15-1994", "October "}, {"11-15-1994", "November"}, {"12-15-1994", "December"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(MonthName(c.date), c.name) << c.date;
  EXPECT_EQ(MonthName("13-01-1994"), "");
  EXPECT_EQ(MonthName(""), "");
}

struct MatchCase {
  DatedBy dated;
  const char* line;
  const char* today;
  bool matches;
};

// Each line is looked for as the dated lists look: today's keys at the line starts of a file.
TEST(CalendarMatchTest, LinesMatchTodayByTheirPrefix) {
  const MatchCase cases[] = {
      {DatedBy::kMonthDay, "12-21 Line A", "12-21-2026", true},
      {DatedBy::kMonthDay, "12-21", "12-21-2026", true},
      {DatedBy::kMonthDay, "12-2", "12-21-2026", false},
      {DatedBy::kMonthDay, "12-21-2025 Note", "12-21-2026", true},
      {DatedBy::kMonthDay, "12-22 Line B", "12-21-2026", false},
      {DatedBy::kMonthDay, "", "12-21-2026", false},
      {DatedBy::kFullDate, "12-21-2026 Renew", "12-21-2026", true},
      {DatedBy::kFullDate, "12-21-2026", "12-21-2026", true},
      {DatedBy::kFullDate, "12-21-2025 Renew", "12-21-2026", false},
      {DatedBy::kFullDate, "12-21-202", "12-21-2026", false},
      {DatedBy::kDayOrMonthName, "Wed Staff meeting", "09-01-1993", true},
      {DatedBy::kDayOrMonthName, "Wednesday meeting", "09-01-1993", true},
      {DatedBy::kDayOrMonthName, "Wed Staff meeting", "09-02-1993", false},
      {DatedBy::kDayOrMonthName, "Sep Clocks", "09-02-1993", true},
      {DatedBy::kDayOrMonthName, "Sep Clocks", "10-02-1993", false},
      {DatedBy::kDayOrMonthName, "Mon", "12-21-2026", true},
      {DatedBy::kDayOrMonthName, "Dec Holiday hours", "12-21-2026", true},
      {DatedBy::kDayOrMonthName, "mon Check backups", "12-21-2026", false},
      {DatedBy::kDayOrMonthName, "MON Check backups", "12-21-2026", false},
      {DatedBy::kDayOrMonthName, "Mo", "12-21-2026", false},
      {DatedBy::kDayOrMonthName, "May", "05-01-1994", true},
  };
  TempDir dir;
  const platform::SystemFiles files;
  for (const MatchCase& c : cases) {
    dir.Write("dated", std::string(c.line) + "\r\n");
    const DayMatcher today(c.today);
    const std::array<std::string_view, 2> keys = today.Keys(c.dated);
    bool got = false;
    files.OpenText("dated")->ForEachLineStartingWith(keys, [&](std::string_view) { got = true; });
    EXPECT_EQ(got, c.matches) << "'" << c.line << "' on " << c.today;
  }
}

}  // namespace
}  // namespace kestrel
