/*
 * Runs the digest's whole main sequence over data files written to a temporary directory, then
 * checks what reached the caller or the console. One path cuts the bytes sent to a caller without
 * ANSI into eight sections at the blank separator rows, so that a case compares just the section
 * it is about. The other reads text and attributes back from the console screen. The mapping from
 * user name to personal file name is also tested directly, since the personal sections depend on
 * it to find their file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/main_sequence.h"
#include "digest/sections.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

// A full row of blanks ends a section. No expected text holds 80 blanks in a row, so a search for
// this string cannot stop inside a section.
const std::string kSeparator = std::string(80, ' ') + "\r\n";

// The name goes to disk in the case given here, which lets a case test a lookup that ignores case.
// The bytes are written as they stand, NUL bytes and missing line ends included.
struct DataFile {
  std::string name;
  std::string bytes;
};

// The digest's sections as a caller without ANSI receives them on Monday 21 December 2026,
// through the whole main sequence: history, birthdays, (none), special reminders, dated
// reminders, personal first pass, personal second pass, quote.
std::vector<std::string> DigestSections(const std::vector<DataFile>& files,
                                        const std::string& user = "Jane Doe") {
  // The directory must exist before the door, because it becomes the door's current directory,
  // where the digest looks for its files.
  TempDir dir;
  for (const DataFile& f : files) dir.Write(f.name, f.bytes);
  TestDoor t({"door.cfg", "NOPAUSE"});
  // With both flags off no positioning or colour sequences are sent, so sections can be compared
  // as plain text. They must be set before the run starts.
  t.door->caller.AnsiActive = false;
  t.door->caller.GraphicsMode = false;
  t.door->caller.UserName = user;
  testing::CallFromDigest(*t.door);
  const std::string& sent = t.sent();
  const std::string greeting = "has this info for you today:\r\n";
  size_t at = sent.find(greeting);
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
  // function that returns a vector.
  EXPECT_NE(at, std::string::npos);
  at += greeting.size();
  std::vector<std::string> sections;
  for (int i = 0; i < 8; ++i) {
    const size_t end = sent.find(kSeparator, at);
    // A missing separator ends the cutting early; the size check below then reports it.
    if (end == std::string::npos) break;
    sections.push_back(sent.substr(at, end - at));
    at = end + kSeparator.size();
  }
  EXPECT_EQ(sections.size(), 8u);
  // Pads a short result with empty strings, so that indexing by any Section stays in range after
  // the failure has been recorded.
  sections.resize(8);
  return sections;
}

// A digest line to a caller without ANSI: the text, then the output routine's line break.
std::string Line(const std::string& text) {
  return text + "\r\n";
}
// A digest item carries its own line end and gets a second one from the output routine: Item("x")
// is "x\r\n\r\n", an item followed by an empty line.
std::string Item(const std::string& text) {
  return Line(text + "\r\n");
}

// The values index the vector from DigestSections, so their order must be the order in which the
// sections are sent: kHistory is 0, kQuote is 7.
enum Section {
  kHistory,
  kBirthdays,
  kGap,
  kSpecial,
  kDated,
  kPersonalByDay,
  kPersonalToday,
  kQuote
};

// The user name comes last because it has a default; a case gives it just when the personal file's
// name matters.
struct SectionCase {
  const char* name;
  std::vector<DataFile> files;
  Section section;
  std::string shown;
  std::string user = "Jane Doe";
};

// A case runs the full sequence but compares one section, so whatever the other sections print
// does not affect it.
TEST(DigestSectionsTest, ShowTheirLinesForTheDay) {
  const std::string history = Item("Important Events In History :");
  const std::string birthdays = Item("BirthDays Famous and Infamous Today :");
  const std::string special = Item("SPECIAL REMINDERS : ");
  const std::string dated = Item("Date Sensitive Reminders :");
  const std::string personal = Item("PERSONAL REMINDERS : ");
  // Reminders by name match the first three characters, case included, and show what follows them.
  // "Mon Check backups" gives " Check backups" with its blank, "Monday meeting" gives "day
  // meeting", and "Mon" alone gives an empty item. "MON" and "mon" do not match, and "De" is too
  // short. The personal file is read twice: the first pass takes day and month names and prints
  // the heading, the second takes lines starting with 12-21, whatever the year, and prints no
  // heading.
  const SectionCase cases[] = {
      {"history lines of the day in file order",
       {{"HISTORY.DAT", "12-21 Line A\r\n12-22 Line B\r\n12-21 Line C\r\n"}},
       kHistory,
       history + Item("On 12-21 Line A") + Item("On 12-21 Line C")},
      {"LF-only line ends and a last line without an end",
       {{"HISTORY.DAT", "12-21 Line A\n12-22 Line B\n12-21 Line C"}},
       kHistory,
       history + Item("On 12-21 Line A") + Item("On 12-21 Line C")},
      {"a line of only the date",
       {{"HISTORY.DAT", "12-21\r\n12-2\r\n"}},
       kHistory,
       history + Item("On 12-21")},
      {"a file in lower case on disk",
       {{"history.dat", "12-21 Found\r\n"}},
       kHistory,
       history + Item("On 12-21 Found")},
      {"an empty history file shows its heading", {{"HISTORY.DAT", ""}}, kHistory, history},
      {"birthdays with none today show only the heading",
       {{"BIRTHDAY.DAT", "01-01 Someone\r\n12-22 Another\r\n"}},
       kBirthdays,
       birthdays},
      {"birthdays of the day",
       {{"BIRTHDAY.DAT", "12-21 Somebody famous, 1900\r\n"}},
       kBirthdays,
       birthdays + Item("Born on 12-21 Somebody famous, 1900")},
      {"special reminders by day and by month, case-sensitive",
       {{"REMIND.DAT",
         "mon Check backups\r\nMon Check backups\r\nTue Not today\r\nDec Holiday hours\r\n"
         "Nov Not this month\r\nMON Shouting\r\nMonday meeting\r\n"}},
       kSpecial,
       special + Item(" Check backups") + Item(" Holiday hours") + Item("day meeting")},
      {"a three-character name line gives an empty item",
       {{"REMIND.DAT", "Mon\r\nDe\r\n"}},
       kSpecial,
       special + Item("")},
      {"dated reminders only on their exact date",
       {{"REMINDME.DAT", "12-21-2026 Renew\r\n12-21-2025 Renew\r\n12-21-2027 Renew\r\n"}},
       kDated,
       dated + Item("12-21-2026 Renew")},
      {"personal first pass: names",
       {{"JANEZDOE.DAT", "Mon Call mum\r\n12-21-2025 Note\r\n"}},
       kPersonalByDay,
       personal + Item(" Call mum")},
      {"personal second pass: month and day, any year",
       {{"JANEZDOE.DAT", "Mon Call mum\r\n12-21-2025 Note\r\n12-22 Tomorrow\r\n"}},
       kPersonalToday,
       Item("12-21-2025 Note")},
      {"a name with an apostrophe, the file in lower case",
       {{"maryzozn.dat", "Mon Hi\r\n"}},
       kPersonalByDay,
       personal + Item(" Hi"),
       "Mary O'Neil"},
      {"only eight characters of a long name",
       {{"ALEXANDR.DAT", "12-21 Both\r\n"}},
       kPersonalToday,
       Item("12-21 Both"),
       "ALEXANDRA SMITH"},
      {"the local caller's file found as SYSOP.DAT",
       {{"SYSOP.DAT", "Dec Local note\r\n"}},
       kPersonalByDay,
       personal + Item(" Local note"),
       "SysOp"},
      {"an empty user name and no .DAT file",
       {{"JANEZDOE.DAT", "Mon x\r\n"}},
       kPersonalByDay,
       "",
       ""},
      {"a missing personal file prints nothing in the second pass", {}, kPersonalToday, ""},
      {"a missing history file prints no heading", {{"BIRTHDAY.DAT", ""}}, kHistory, ""},
      {"the gap between birthdays and reminders stays empty",
       {{"BIRTHDAY.DAT", "12-21 B\r\n"}, {"REMIND.DAT", "Mon R\r\n"}},
       kGap,
       ""},
      {"the quote, with no line end of its own",
       {{"QUOTE.DAT", "1\r\nCarpe diem\r\n"}},
       kQuote,
       Line("A Quick Quote To Remember Today:") + Line("Carpe diem")},
  };
  for (const SectionCase& c : cases) {
    EXPECT_EQ(DigestSections(c.files, c.user)[c.section], c.shown) << c.name;
  }
}

TEST(DigestSectionsTest, BadBytesAreShownOrSkippedNeverFatal) {
  const std::string heading = Item("Important Events In History :");
  const std::string megabyte(1 << 20, 'x');
  // The explicit length keeps the NUL and the "B" after it; without it the string would end at
  // "A". The same holds for the 14 bytes of junk below.
  const std::string nul_line("12-21 A\0B", 9);
  const std::string junk("\xff\x00\x01\r\r\n\x1b[2J\n\n\x80\x81", 14);
  // A line is cut at 4096 characters, counted before the date or name is handled. "12-21 " takes 6
  // of them, leaving 4090 of the x's; "Mon" takes 3 and is not shown, leaving 4093. The rest of
  // the long line is dropped up to its end, so "12-21 Next" is still read as a line of its own.
  const SectionCase cases[] = {
      {"a NUL byte inside a line",
       {{"HISTORY.DAT", nul_line + "\r\n"}},
       kHistory,
       heading + Item("On " + nul_line)},
      {"binary junk around a matching line",
       {{"HISTORY.DAT", junk + "\n12-21 Kept\r\n" + junk}},
       kHistory,
       heading + Item("On 12-21 Kept")},
      {"a megabyte line is cut and the next line still read",
       {{"HISTORY.DAT", "12-21 " + megabyte + "\r\n12-21 Next\r\n"}},
       kHistory,
       heading + Item("On 12-21 " + megabyte.substr(0, 4096 - 6)) + Item("On 12-21 Next")},
      {"a megabyte without any line end",
       {{"REMIND.DAT", "Mon" + megabyte}},
       kSpecial,
       Item("SPECIAL REMINDERS : ") + Item(megabyte.substr(0, 4093))},
  };
  for (const SectionCase& c : cases) {
    EXPECT_EQ(DigestSections(c.files, c.user)[c.section], c.shown) << c.name;
  }
}

struct NameCase {
  std::string user;
  std::string file;
};

// Characters from "A" to "z" are kept in their case, including the punctuation between "Z" and "a"
// except the backslash; others become "Z". The result is cut to eight before ".DAT" is added.
// "J.R. Ewing-3" becomes "JZRZZEwiZZZZ" in full and "JZRZZEwi" when cut. Two callers whose first
// eight characters agree share one file, as both ALEXANDRAs do, and slashes in a name do not reach
// the path.
TEST(DigestPersonalFileNameTest, KeepsLettersAndTheFirstEightCharacters) {
  const NameCase cases[] = {
      {"JOHN DOE", "JOHNZDOE.DAT"},
      {"BOB", "BOB.DAT"},
      {"Mary O'Neil", "MaryZOZN.DAT"},
      {"ALEXANDRA SMITH", "ALEXANDR.DAT"},
      {"ALEXANDRA JONES", "ALEXANDR.DAT"},
      {"SysOp", "SysOp.DAT"},
      {"", ".DAT"},
      {"J.R. Ewing-3", "JZRZZEwi.DAT"},
      {"a[]^_`z{|}", "a[]^_`zZ.DAT"},
      {"\201ber/../x", "ZberZZZZ.DAT"},
      {"\\tmp\\abc", "ZtmpZabc.DAT"},  // a backslash is a separator to the files layer
      {"[\\]^_`", "[Z]^_`.DAT"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(PersonalFileName(c.user), c.file) << c.user;
}

// Attributes are PC text bytes, background in the high half and foreground in the low half: 0x71
// is blue on light grey. The column is (80 - width) / 2 with the two line end characters in the
// width: "On 12-21 Event" is 14 + 2 = 16 wide, so it starts at 32.
struct ColorCase {
  DataFile file;
  uint8_t heading_attr;
  int item_col;  // where the centred item starts
  std::string item;
  uint8_t item_attr;
};

// On the console: the heading, then the item on the next row, centred (the line end counts in
// the width) and in the section's colours.
TEST(DigestSectionsTest, ConsoleShowsHeadingAndItemCentredInTheirColors) {
  const ColorCase cases[] = {
      {{"HISTORY.DAT", "12-21 Event\r\n"}, 0x0E, 32, "On 12-21 Event", 0x09},
      {{"BIRTHDAY.DAT", "12-21 Event\r\n"}, 0x0E, 29, "Born on 12-21 Event", 0x09},
      {{"REMIND.DAT", "Mon Event\r\n"}, 0x70, 36, " Event", 0x71},
      {{"REMINDME.DAT", "12-21-2026 Event\r\n"}, 0x06, 31, "12-21-2026 Event", 0x09},
      {{"JANEZDOE.DAT", "Dec Event\r\n"}, 0x70, 36, " Event", 0x71},
  };
  for (const ColorCase& c : cases) {
    TempDir dir;
    dir.Write(c.file.name, c.file.bytes);
    TestDoor t({"door.cfg", "NOPAUSE"});
    t.door->caller.UserName = "Jane Doe";
    t.door->caller.DropFileType = kChainTxt;  // nothing to write back at the end
    testing::CallFromDigest(*t.door);
    const console::Screen& s = t.screen();
    // Just one data file exists in a case, so the first row with text from row 3 down is taken as
    // that section's heading. The search stops at row 23, the last text row.
    int row = 3;
    while (row < 23 && s.RowText(row) == std::string(80, ' ')) ++row;
    // Screen columns count from 1, string positions from 0.
    const int heading_col = static_cast<int>(s.RowText(row).find_first_not_of(' ')) + 1;
    EXPECT_EQ(s.AttrAt(row, heading_col), c.heading_attr) << c.file.name;
    // The extra blank in the comparison shows that the item ends there and that its line end left
    // no visible character.
    EXPECT_EQ(s.RowText(row + 1).substr(c.item_col - 1, c.item.size() + 1), c.item + " ")
        << c.file.name;
    EXPECT_EQ(s.AttrAt(row + 1, c.item_col), c.item_attr) << c.file.name;
  }
}

}  // namespace
}  // namespace kestrel
