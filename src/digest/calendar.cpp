#include "digest/calendar.h"

#include <cstdint>

#include "platform/text.h"

namespace kestrel {
namespace {

// A date field read as a number: "08" is 8, a field without digits is 0.
int64_t Field(std::string_view date, size_t at, size_t length) {
  if (at >= date.size()) return 0;
  return static_cast<int64_t>(platform::NumberAtStart(date.substr(at, length)));
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The first `n` characters, or nothing when there are fewer.
std::string_view Key(std::string_view text, size_t n) {
  return text.size() >= n ? text.substr(0, n) : std::string_view();
}

}  // namespace

std::string_view DayName(std::string_view date) {
  int64_t m = Field(date, 0, 2);
  const int64_t d = Field(date, 3, 2);
  int64_t c = Field(date, 6, 2);
  int64_t y = Field(date, 8, 2);
  // Months counted from March, so the leap day ends the year.
  m -= 2;
  if (m <= 0) {
    m += 12;
    if (--y == -1) {
      y = 99;
      --c;
    }
  }
  const int64_t w = d + FloorDiv(13 * m - 1, 5) + y + FloorDiv(y, 4) + FloorDiv(c, 4) - 2 * c;
  return DayNames[static_cast<size_t>(((w % 7) + 7) % 7)];
}

std::string_view MonthName(std::string_view date) {
  const int64_t m = Field(date, 0, 2);
  if (m < 1 || m > 12) return "";
  return MonthNames[static_cast<size_t>(m)];
}

DayMatcher::DayMatcher(std::string_view today)
    : month_day_(Key(today, 5)),
      full_date_(Key(today, 10)),
      day_name_(Key(DayName(today), 3)),
      month_name_(Key(MonthName(today), 3)) {}

}  // namespace kestrel
