// The digest's calendar: the day and month name tables, the names of a date, and the three ways
// a data-file line is matched against today. Dates are "MM-DD-YYYY" texts.
#pragma once

#include <array>
#include <string_view>

namespace kestrel {

// Eight characters each, blank-filled; Sunday is 0.
inline constexpr std::array<std::string_view, 7> DayNames = {
    "Sunday  ", "Monday  ", "Tuesday ", "Wednesdy", "Thursday", "Friday  ", "Saturday"};

// Index 1 to 12; eight characters each, blank-filled. Entry 0 is unused.
inline constexpr std::array<std::string_view, 13> MonthNames = {
    "",         "January ", "February", "March   ", "April   ", "May     ", "June    ",
    "July    ", "August  ", "Septembr", "October ", "November", "December"};

// The DayNames entry of the date's day of the week (Zeller's congruence, Gregorian).
std::string_view DayName(std::string_view date);
// The MonthNames entry of the date's month field; "" when the field is not 1 to 12.
std::string_view MonthName(std::string_view date);

// The three ways a line is dated: "MM-DD", "MM-DD-YYYY", or a day or month name ("Mon", "Dec").
enum class DatedBy { kMonthDay, kFullDate, kDayOrMonthName };

// Today's prefixes, worked out once for all the lines of a file; `today` must outlive it.
class DayMatcher {
 public:
  explicit DayMatcher(std::string_view today);
  // The prefixes a line dated that way starts with today (an empty one matches nothing).
  std::array<std::string_view, 2> Keys(DatedBy dated) const {
    switch (dated) {
      case DatedBy::kMonthDay:
        return {month_day_, {}};
      case DatedBy::kFullDate:
        return {full_date_, {}};
      case DatedBy::kDayOrMonthName:
        break;
    }
    return {day_name_, month_name_};
  }

 private:
  std::string_view month_day_, full_date_, day_name_, month_name_;
};

}  // namespace kestrel
