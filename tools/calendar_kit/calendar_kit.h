// The content kit: BSD calendar files (Debian's "calendar" package) become the door's
// HISTORY.DAT and BIRTHDAY.DAT, and one-line fortunes (Debian's "fortunes-min") its QUOTE.DAT.
// The sources are UTF-8; everything written is CP437 with CR LF, as the door expects.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrel::kit {

// The longest line written: the door adds "On " or "Born on " and a line end, and centres only
// what fits the 80-column line. A quote is shown as it is.
inline constexpr size_t kHistoryWidth = 75;
inline constexpr size_t kBirthdayWidth = 70;
inline constexpr size_t kQuoteWidth = 79;
// A calendar entry that needs more lines than this is dropped as too long.
inline constexpr size_t kMaxEntryLines = 3;

// UTF-8 text as CP437 bytes: the PC's own glyph where it has one, else an ASCII stand-in
// (typographic quotes and dashes, letters without the accent CP437 lacks). Nothing when the
// text is not UTF-8 or holds a character with neither; control characters never come out.
std::optional<std::string> ToCp437(std::string_view utf8);

struct CalendarCounts {
  int64_t entries = 0;      // entries written
  int64_t lines = 0;        // lines written; a long entry is wrapped onto lines of its date
  int64_t wrapped = 0;      // entries that took more than one line
  int64_t other_dates = 0;  // date forms the door cannot show: weekdays, Easter, "*", ...
  int64_t not_cp437 = 0;    // text CP437 cannot show, or not UTF-8
  int64_t too_long = 0;     // more than kMaxEntryLines lines
  int64_t unreadable = 0;   // neither an entry, a continuation, a comment nor a setting
  int64_t includes = 0;     // #include lines, not followed
};

// Converts one calendar file, line by line, into "MM-DD text" lines of at most `width` bytes,
// in the file's order.
CalendarCounts ConvertCalendar(platform::TextReader& in, std::ostream& out, size_t width);

struct FortuneCounts {
  int64_t kept = 0;
  int64_t too_long = 0;
  int64_t not_cp437 = 0;
};

// Appends the records of a fortune file ("%" lines between them) that fit one line of `width`
// once their lines are joined with single blanks.
FortuneCounts CollectFortunes(platform::TextReader& in, std::vector<std::string>& quotes,
                              size_t width);

// QUOTE.DAT: the count on line 1, then one quote a line.
void WriteQuoteFile(const std::vector<std::string>& quotes, std::ostream& out);

}  // namespace kestrel::kit
