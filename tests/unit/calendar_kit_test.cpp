#include "calendar_kit/calendar_kit.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fakes.h"

namespace kestrel::kit {
namespace {

using testing::TempDir;

struct TextCase {
  const char* name;
  std::string utf8;
  std::optional<std::string> cp437;
};

TEST(KitTextTest, Utf8BecomesCp437OrAnAsciiStandIn) {
  // Sources in UTF-8 as written here; CP437 bytes in octal.
  const TextCase cases[] = {
      {"ASCII", "Plain text, 1970", "Plain text, 1970"},
      {"PC letters", "Lumière, Hünfeld", "Lumi\212re, H\201nfeld"},
      {"degree sign", "58 °C", "58 \370C"},
      {"typographic quotes, dashes, ellipsis", "“It’s” – so…", "\"It's\" - so..."},
      {"accents the PC lacks", "Dvořák, Álvarez, Ład", "Dvor\240k, Alvarez, Lad"},
      {"two-letter stand-ins", "Œuvre Þorn", "OEuvre Thorn"},
      {"no-break space and a combining accent", "a\u00A0e\u0301", "a e"},
      {"a bullet is a star, not the PC's control-byte glyph", "• x", "* x"},
      {"a smiley has only a control-byte glyph", "☺", std::nullopt},
      {"CJK", "東京", std::nullopt},
      {"Latin-1 byte, not UTF-8", "caf\xE9", std::nullopt},
      {"overlong slash", "\xC0\xAF", std::nullopt},
      {"cut sequence", "x\xE2\x80", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"escape", "a\x1b[2Jb", std::nullopt},
      {"delete", "a\x7f", std::nullopt},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ToCp437(c.utf8), c.cp437) << c.name;
}

std::unique_ptr<platform::TextReader> Reader(const TempDir& dir, const std::string& bytes) {
  dir.Write("source", bytes);
  static platform::SystemFiles files;
  return files.OpenText("source");
}

struct CalendarCase {
  const char* name;
  std::string source;
  std::string written;
  CalendarCounts counts;
  size_t width = kHistoryWidth;
};

void ExpectCounts(const CalendarCounts& got, const CalendarCounts& want, const char* name) {
  EXPECT_EQ(got.entries, want.entries) << name;
  EXPECT_EQ(got.lines, want.lines) << name;
  EXPECT_EQ(got.wrapped, want.wrapped) << name;
  EXPECT_EQ(got.other_dates, want.other_dates) << name;
  EXPECT_EQ(got.not_cp437, want.not_cp437) << name;
  EXPECT_EQ(got.too_long, want.too_long) << name;
  EXPECT_EQ(got.unreadable, want.unreadable) << name;
  EXPECT_EQ(got.includes, want.includes) << name;
}

TEST(KitCalendarTest, EntriesBecomeMonthDayLines) {
  const CalendarCase cases[] = {
      {"a numeric date", "01/01\tNew year\n", "01-01 New year\r\n", {.entries = 1, .lines = 1}},
      {"continuation lines join the entry",
       "01/02\tFirst part\n\tsecond  part,\n\t 1929\n01/03\tNext\n",
       "01-02 First part second part, 1929\r\n01-03 Next\r\n",
       {.entries = 2, .lines = 2}},
      {"CR LF source, one-digit fields, tabs in the text",
       "2/9\tA\tB\r\n12/31\tEnd\r\n",
       "02-09 A B\r\n12-31 End\r\n",
       {.entries = 2, .lines = 2}},
      {"month names",
       "Jan 01\tA\nJun. 15\tB\n15 June\tC\njan/06\tD\nSept 3\tE\n",
       "01-01 A\r\n06-15 B\r\n06-15 C\r\n01-06 D\r\n09-03 E\r\n",
       {.entries = 5, .lines = 5}},
      {"a numeric date without a tab",
       "02/16   Someone born, 1985\n",
       "02-16 Someone born, 1985\r\n",
       {.entries = 1, .lines = 1}},
      {"comments, over lines and inside one",
       "/*\n * A heading\n */\n01/03\tA /* aside */ B\n/* one */ 01/04\tC\n",
       "01-03 A B\r\n01-04 C\r\n",
       {.entries = 2, .lines = 2}},
      {"preprocessor lines and settings",
       "#ifndef _x_\n#define\t_x_\n#include <calendar.usholiday>\nLANG=UTF-8\nEaster=Pasen\n"
       "02/29\tLeap day\n#endif /* !_x_ */\n",
       "02-29 Leap day\r\n",
       {.entries = 1, .lines = 1, .includes = 1}},
      {"forms the door cannot show, their continuations with them",
       "Jan Sun+3\tA\n\tmore of A\n07/FriLast\tB\nEaster-2\tC\n03/20*\tD\n* 15\tE\n"
       "Thursday\tF\nMay\tG\n",
       "",
       {.other_dates = 7}},
      {"lines that are not entries",
       "\tan orphan continuation\n02/30\tNo such day\n\tits continuation\n13/01\tNo such month\n"
       "just words\n04/01\t\n",
       "",
       {.unreadable = 5}},
      {"text CP437 cannot show",
       "05/05\t東京\n05/06\tKept\n",
       "05-06 Kept\r\n",
       {.entries = 1, .lines = 1, .not_cp437 = 1}},
      {"a long entry wraps onto lines of its date",
       "06/01\tone two three four five six seven eight nine\n",
       "06-01 one two three four\r\n06-01 five six seven eight\r\n06-01 nine\r\n",
       {.entries = 1, .lines = 3, .wrapped = 1},
       28},
      {"a word longer than a line is cut",
       "06/02\tabcdefghijklmnopqrstuvwxyz\n",
       "06-02 abcdefghijklm\r\n06-02 nopqrstuvwxyz\r\n",
       {.entries = 1, .lines = 2, .wrapped = 1},
       19},
      {"an entry of more than three lines is dropped",
       "06/03\tone two three four five six seven eight nine ten eleven twelve thirteen\n",
       "",
       {.too_long = 1},
       28},
      {"a megabyte of continuation lines",
       "07/01\tStart\n" + std::string(300000, '\t') + "\n" +
           [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "\tword\n";
             return s;
           }(),
       "",
       {.too_long = 1}},
  };
  for (const CalendarCase& c : cases) {
    TempDir dir;
    std::ostringstream out;
    const CalendarCounts counts = ConvertCalendar(*Reader(dir, c.source), out, c.width);
    EXPECT_EQ(out.str(), c.written) << c.name;
    ExpectCounts(counts, c.counts, c.name);
  }
}

struct FortuneCase {
  const char* name;
  std::string source;
  std::vector<std::string> quotes;
  FortuneCounts counts;
};

TEST(KitFortuneTest, OneLineRecordsBecomeQuotes) {
  const std::string eighty(80, 'x');
  const FortuneCase cases[] = {
      {"records between % lines",
       "First.\n%\nSecond, over\n   two lines.\n%\n",
       {"First.", "Second, over two lines."},
       {.kept = 2}},
      {"no % after the last, empty records, CR LF",
       "%\r\n%\r\n\r\nOnly.\r\n",
       {"Only."},
       {.kept = 1}},
      {"a record too long for one line",
       "Short.\n%\n" + eighty + "\n%\n" + eighty.substr(1),
       {"Short.", eighty.substr(1)},
       {.kept = 2, .too_long = 1}},
      {"overstruck underline and bold", "a _\bU_\bN b\bbo\bol\bld\n", {"a UN bold"}, {.kept = 1}},
      {"tabs and runs of blanks",
       "\tQuote  with\ttabs\t\n\t\t-- Someone\n",
       {"Quote with tabs -- Someone"},
       {.kept = 1}},
      {"text CP437 cannot show", "東京\n%\nfine\n", {"fine"}, {.kept = 1, .not_cp437 = 1}},
      {"a megabyte line",
       std::string(1 << 20, 'y') + "\n%\nafter\n",
       {"after"},
       {.kept = 1, .too_long = 1}},
  };
  for (const FortuneCase& c : cases) {
    TempDir dir;
    std::vector<std::string> quotes;
    const FortuneCounts counts = CollectFortunes(*Reader(dir, c.source), quotes, kQuoteWidth);
    EXPECT_EQ(quotes, c.quotes) << c.name;
    EXPECT_EQ(counts.kept, c.counts.kept) << c.name;
    EXPECT_EQ(counts.too_long, c.counts.too_long) << c.name;
    EXPECT_EQ(counts.not_cp437, c.counts.not_cp437) << c.name;
  }
  std::ostringstream out;
  WriteQuoteFile({"One.", "Two."}, out);
  EXPECT_EQ(out.str(), "2\r\nOne.\r\nTwo.\r\n");
}

// Debian's own files, when the packages are installed (./run demo installs them).
TEST(KitDebianFilesTest, ConvertCleanlyIntoLinesTheDoorCanShow) {
  const std::string history = "/usr/share/calendar/calendar.history";
  const std::string birthday = "/usr/share/calendar/calendar.birthday";
  const std::string fortunes = "/usr/share/games/fortunes/fortunes";
  platform::SystemFiles files;
  if (!files.CanOpen(history) || !files.CanOpen(birthday) || !files.CanOpen(fortunes)) {
    GTEST_SKIP() << "Debian's calendar and fortunes-min packages are not installed";
  }
  const std::regex entry_line("\\d\\d-\\d\\d [^\\r\\n]+\\r");
  for (const auto& [path, width] :
       {std::pair{history, kHistoryWidth}, {birthday, kBirthdayWidth}}) {
    std::ostringstream out;
    const CalendarCounts c = ConvertCalendar(*files.OpenText(path), out, width);
    EXPECT_GT(c.entries, 300) << path;
    EXPECT_EQ(c.other_dates + c.not_cp437 + c.too_long + c.unreadable, 0) << path;
    std::istringstream lines(out.str());
    std::string line;
    int64_t count = 0;
    while (std::getline(lines, line)) {
      ++count;
      EXPECT_TRUE(std::regex_match(line, entry_line)) << path << ": " << line;
      EXPECT_LE(line.size(), width + 1) << path << ": " << line;
    }
    EXPECT_EQ(count, c.lines) << path;
    if (path == history) {
      // 01/02 goes on over a continuation line.
      EXPECT_NE(out.str().find("\r\n01-02 Canada and the United States agree on a plan to preserve "
                               "Niagara\r\n01-02 Falls, 1929\r\n"),
                std::string::npos);
      EXPECT_NE(out.str().find("01-01 Castro expels Cuban President Batista, 1959\r\n"),
                std::string::npos);
    } else {
      EXPECT_NE(out.str().find("12-18 Konrad Zuse died in H\201nfeld, 1995\r\n"),
                std::string::npos);
    }
  }
  std::vector<std::string> quotes;
  const FortuneCounts f = CollectFortunes(*files.OpenText(fortunes), quotes, kQuoteWidth);
  EXPECT_GT(f.kept, 300);
  for (const std::string& q : quotes) EXPECT_LE(q.size(), kQuoteWidth) << q;
}

}  // namespace
}  // namespace kestrel::kit
