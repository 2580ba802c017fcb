#include "calendar_kit/calendar_kit.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "display/console/cp437.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kestrel::kit {
namespace {

using platform::AsciiLower;

// ---- UTF-8 to CP437

// The code point at `i`, which moves past it; nothing for a malformed or cut-short sequence.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i) {
  const platform::utf8::Decoded d = platform::utf8::Decode(s.substr(i));
  if (d.status != platform::utf8::Status::kCodePoint) return std::nullopt;
  i += d.length;
  return d.code_point;
}

struct StandIn {
  char32_t first;
  char32_t last;
  const char* ascii;
};

// Typographic characters the PC lacks, by what a plain keyboard types for them.
constexpr StandIn kStandIns[] = {
    {0x00A0, 0x00A0, " "},   {0x00A9, 0x00A9, "(C)"},  {0x00AD, 0x00AD, ""},
    {0x00AE, 0x00AE, "(R)"}, {0x00B4, 0x00B4, "'"},    {0x00D7, 0x00D7, "x"},
    {0x02BC, 0x02BC, "'"},   {0x0300, 0x036F, ""},     {0x2000, 0x200A, " "},
    {0x200B, 0x200D, ""},    {0x2010, 0x2015, "-"},    {0x2018, 0x201B, "'"},
    {0x201C, 0x201F, "\""},  {0x2022, 0x2022, "*"},    {0x2026, 0x2026, "..."},
    {0x202F, 0x202F, " "},   {0x2032, 0x2032, "'"},    {0x2033, 0x2033, "\""},
    {0x2039, 0x2039, "<"},   {0x203A, 0x203A, ">"},    {0x205F, 0x205F, " "},
    {0x20AC, 0x20AC, "EUR"}, {0x2122, 0x2122, "(TM)"}, {0x2190, 0x2190, "<-"},
    {0x2192, 0x2192, "->"},  {0x2212, 0x2212, "-"},    {0x3000, 0x3000, " "},
    {0xFEFF, 0xFEFF, ""},
};

// The letter each of U+00C0 to U+017F shows without its accent or stroke; "?" where that takes
// two letters (kPairs).
constexpr std::string_view kBaseLetters =
    "AAAAAA?CEEEEIIII"
    "DNOOOOOxOUUUUY??"
    "aaaaaa?ceeeeiiii"
    "dnooooo/ouuuuy?y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??"
    "JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kBaseLetters.size() == 0x180 - 0xC0);

constexpr StandIn kPairs[] = {
    {0x00C6, 0x00C6, "AE"}, {0x00DE, 0x00DE, "Th"}, {0x00DF, 0x00DF, "ss"},
    {0x00E6, 0x00E6, "ae"}, {0x00FE, 0x00FE, "th"}, {0x0132, 0x0132, "IJ"},
    {0x0133, 0x0133, "ij"}, {0x0152, 0x0152, "OE"}, {0x0153, 0x0153, "oe"}};

std::optional<std::string_view> StandInFor(char32_t cp) {
  for (const StandIn& s : kStandIns) {
    if (cp >= s.first && cp <= s.last) return s.ascii;
  }
  for (const StandIn& s : kPairs) {
    if (cp == s.first) return s.ascii;
  }
  if (cp >= 0xC0 && cp < 0x180 && kBaseLetters[cp - 0xC0] != '?') {
    return kBaseLetters.substr(cp - 0xC0, 1);
  }
  return std::nullopt;
}

// ---- Text of entries and records

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Appends the words of `text` to `joined`, one blank between words.
void AppendWords(std::string& joined, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i == start) break;
    if (!joined.empty()) joined += ' ';
    joined.append(text, start, i - start);
  }
}

// A fortune's backspace overstrikes (underline, bold) reduced to the character left visible.
std::string Overstruck(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c != '\b') {
      out += c;
    } else if (!out.empty()) {
      out.pop_back();
    }
  }
  return out;
}

// `prefix` + text over as many lines of `width` as the words need; a word too long for a line
// is cut.
std::vector<std::string> Wrap(const std::string& prefix, std::string_view text, size_t width) {
  const size_t room = width > prefix.size() ? width - prefix.size() : 1;
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = std::min(text.find(' ', i), text.size());
    std::string_view word = text.substr(i, end - i);
    i = end + 1;
    if (word.empty()) continue;
    if (!current.empty() && current.size() + 1 + word.size() <= room) {
      current += ' ';
      current += word;
      continue;
    }
    if (!current.empty()) lines.push_back(prefix + current);
    while (word.size() > room) {
      lines.push_back(prefix + std::string(word.substr(0, room)));
      word.remove_prefix(room);
    }
    current = word;
  }
  if (!current.empty()) lines.push_back(prefix + current);
  return lines;
}

// ---- Calendar dates

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};

// Three letters or more of one of the names, any case, with an optional full stop ("Sept.").
std::optional<int> NameIndex(std::string_view word, const std::string_view* names, size_t count) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  if (word.size() < 3) return std::nullopt;
  for (size_t n = 0; n < count; ++n) {
    const std::string_view name = names[n];
    if (word.size() > name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) same = AsciiLower(word[k]) == name[k];
    if (same) return static_cast<int>(n);
  }
  return std::nullopt;
}

std::optional<int> MonthOf(std::string_view word) {
  const std::optional<int> n = NameIndex(word, kMonths.data(), kMonths.size());
  if (!n) return std::nullopt;
  return *n + 1;
}

// One or two digits.
std::optional<int> SmallNumber(std::string_view s) {
  if (s.empty() || s.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool RealDay(int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

enum class DateKind { kFixed, kOther, kNone };

struct Date {
  DateKind kind = DateKind::kNone;
  int month = 0;
  int day = 0;
};

// A date form that the calendar program knows but the door cannot show: "Jan Sun+3",
// "07/FriLast", "Easter-2", "03/20*" (varies by year), "* 15", "Thursday".
bool OtherDateForm(std::string_view field) {
  for (char c : field) {
    if ((c >= '0' && c <= '9') || c == '*') return true;
  }
  size_t end = 0;
  while (end < field.size() && AsciiLower(field[end]) >= 'a' && AsciiLower(field[end]) <= 'z')
    ++end;
  const std::string_view word = field.substr(0, end);
  if (MonthOf(word) || NameIndex(word, kWeekdays.data(), kWeekdays.size())) return true;
  const std::string_view easter[] = {"easter", "paskha"};
  return NameIndex(word, easter, 2).has_value();
}

// The date field of a line: "MM/DD", "M/D", "Jan/01", "Jan 1", "Jan. 01", "January 1" or
// "1 Jan".
Date ParseDate(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  Date date;
  std::optional<int> month, day;
  const size_t slash = field.find('/');
  const size_t blank = field.find(' ');
  if (slash != std::string_view::npos) {
    month = SmallNumber(field.substr(0, slash));
    if (!month) month = MonthOf(field.substr(0, slash));
    day = SmallNumber(field.substr(slash + 1));
  } else if (blank != std::string_view::npos) {
    std::string_view first = field.substr(0, blank);
    std::string_view second = field.substr(field.find_first_not_of(' ', blank));
    month = MonthOf(first);
    day = SmallNumber(second);
    if (!month || !day) {
      month = MonthOf(second);
      day = SmallNumber(first);
    }
  }
  if (month && day) {
    if (RealDay(*month, *day)) date = {DateKind::kFixed, *month, *day};
    return date;
  }
  if (OtherDateForm(field)) date.kind = DateKind::kOther;
  return date;
}

// "LANG=UTF-8", "Easter=Ostern": settings for the calendar program.
bool IsSetting(std::string_view line) {
  size_t i = 0;
  while (i < line.size() &&
         (line[i] == '_' || (AsciiLower(line[i]) >= 'a' && AsciiLower(line[i]) <= 'z') ||
          (i > 0 && line[i] >= '0' && line[i] <= '9'))) {
    ++i;
  }
  return i > 0 && i < line.size() && line[i] == '=';
}

// The line without its C comments, each left as one blank as the preprocessor does; a comment
// may go on over several lines.
std::string WithoutComments(std::string_view line, bool& in_comment) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (in_comment) {
      const size_t end = line.find("*/", i);
      if (end == std::string_view::npos) break;
      in_comment = false;
      out += ' ';
      i = end + 2;
      continue;
    }
    const size_t start = line.find("/*", i);
    out.append(line.substr(i, start == std::string_view::npos ? line.npos : start - i));
    if (start == std::string_view::npos) break;
    in_comment = true;
    i = start + 2;
  }
  return out;
}

// Text collected for one entry (its line and its continuation lines); longer than this it
// cannot fit kMaxEntryLines of any width the door shows.
constexpr size_t kEntryBound = 1024;

class CalendarWriter {
 public:
  CalendarWriter(std::ostream& out, size_t width) : out_(out), width_(width) {}

  void Line(std::string_view raw) {
    const std::string line = WithoutComments(raw, in_comment_);
    if (line.find_first_not_of(" \t\r\f\v") == std::string::npos) return;
    if (line.front() == '\t') {
      Continue(line);
      return;
    }
    Finish();
    const size_t start = line.find_first_not_of(' ');
    if (line[start] == '#') {
      if (line.compare(start, 8, "#include") == 0) ++counts_.includes;
      return;
    }
    if (IsSetting(line)) return;
    const size_t tab = line.find('\t');
    // Without a tab only a numeric date is taken, its text after the first blanks.
    const size_t split = tab != std::string::npos ? tab : line.find(' ', start);
    const std::string_view field = std::string_view(line).substr(0, split);
    const std::string_view rest =
        split == std::string::npos ? std::string_view() : std::string_view(line).substr(split + 1);
    const Date date = ParseDate(field);
    const bool numeric = field.find('/') != std::string_view::npos;
    pending_ = Pending::kSkipped;
    if (date.kind == DateKind::kFixed && (tab != std::string::npos || numeric)) {
      pending_ = Pending::kEntry;
      month_ = date.month;
      day_ = date.day;
      text_.clear();
      Continue(rest);
    } else if (date.kind == DateKind::kOther && tab != std::string::npos) {
      ++counts_.other_dates;
    } else {
      ++counts_.unreadable;
    }
  }

  CalendarCounts Done() {
    Finish();
    return counts_;
  }

 private:
  enum class Pending { kNone, kSkipped, kEntry };

  void Continue(std::string_view text) {
    if (pending_ == Pending::kNone) ++counts_.unreadable;
    if (pending_ != Pending::kEntry || text_.size() > kEntryBound) return;
    AppendWords(text_, text);
  }

  void Finish() {
    const Pending was = pending_;
    pending_ = Pending::kNone;
    if (was != Pending::kEntry) return;
    if (text_.empty()) {
      ++counts_.unreadable;
      return;
    }
    if (text_.size() > kEntryBound) {
      ++counts_.too_long;
      return;
    }
    const std::optional<std::string> text = ToCp437(text_);
    if (!text) {
      ++counts_.not_cp437;
      return;
    }
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d-%02d ", month_, day_);
    const std::vector<std::string> lines = Wrap(prefix, *text, width_);
    if (lines.size() > kMaxEntryLines) {
      ++counts_.too_long;
      return;
    }
    for (const std::string& line : lines) out_ << line << kCrLf;
    ++counts_.entries;
    counts_.lines += static_cast<int64_t>(lines.size());
    if (lines.size() > 1) ++counts_.wrapped;
  }

  std::ostream& out_;
  const size_t width_;
  CalendarCounts counts_;
  bool in_comment_ = false;
  Pending pending_ = Pending::kNone;
  int month_ = 0;
  int day_ = 0;
  std::string text_;
};

}  // namespace

std::optional<std::string> ToCp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> cp = NextCodePoint(utf8, i);
    if (!cp) return std::nullopt;
    if (*cp >= 0x20 && *cp < 0x7F) {
      out += static_cast<char>(*cp);
      continue;
    }
    // The PC's glyphs for the control bytes would reach the caller as controls.
    if (*cp >= 0x80) {
      const std::optional<uint8_t> byte = console::cp437::FromUnicode(*cp);
      if (byte && *byte >= 0x80 && *byte != 0xFF) {
        out += static_cast<char>(*byte);
        continue;
      }
    }
    const std::optional<std::string_view> stand_in = StandInFor(*cp);
    if (!stand_in) return std::nullopt;
    out += *stand_in;
  }
  return out;
}

CalendarCounts ConvertCalendar(platform::TextReader& in, std::ostream& out, size_t width) {
  CalendarWriter writer(out, width);
  std::string line;
  while (in.ReadLine(line)) writer.Line(line);
  return writer.Done();
}

FortuneCounts CollectFortunes(platform::TextReader& in, std::vector<std::string>& quotes,
                              size_t width) {
  FortuneCounts counts;
  std::string record;
  bool overflow = false;
  const auto finish = [&] {
    if (overflow) {
      ++counts.too_long;
    } else if (!record.empty()) {
      std::optional<std::string> quote = ToCp437(record);
      if (!quote) {
        ++counts.not_cp437;
      } else if (quote->size() > width) {
        ++counts.too_long;
      } else {
        quotes.push_back(std::move(*quote));
        ++counts.kept;
      }
    }
    record.clear();
    overflow = false;
  };
  std::string line;
  while (in.ReadLine(line)) {
    if (line == "%") {
      finish();
      continue;
    }
    if (overflow) continue;
    AppendWords(record, Overstruck(line));
    // Four bytes a character at most: beyond this no record fits one line.
    overflow = record.size() > 4 * width;
  }
  finish();
  return counts;
}

void WriteQuoteFile(const std::vector<std::string>& quotes, std::ostream& out) {
  out << quotes.size() << kCrLf;
  for (const std::string& quote : quotes) out << quote << kCrLf;
}

}  // namespace kestrel::kit
