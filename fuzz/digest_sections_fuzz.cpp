// The digest's sections over arbitrary data files. Input: byte 1 picks the section ('0' to ':'
// in the order of kSections; ':' is the whole digest with every data file the same), bytes 2-4
// the day (day of the year, two bytes, and the year from 1980), byte 5 the caller (the low
// bits) and how prompts are answered, byte 6 how many days old a bulletin is; the rest is the
// data file.
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "digest/calendar.h"
#include "digest/main_sequence.h"
#include "digest/sections.h"
#include "fuzz_door.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

using namespace kestrel;

enum Section {
  kHistory,
  kBirthdays,
  kSpecial,
  kDated,
  kPersonalByDay,
  kPersonalToday,
  kQuote,
  kPictureOfMonth,
  kPictureOfDay,
  kBulletins,
  kWholeDigest,
};

constexpr char kUser[] = "JANE DOE";

// Prompts are answered yes and Enter, no and Exit, by the sysop, or not at all (the caller
// hangs up after a while); past this many waits the caller hangs up in any case.
enum Answers { kYes, kNo, kSysop, kSilent };
constexpr int kSilentWaits = 50;
constexpr int kMostWaits = 5000;

// Day `index` (from 0) of `year`, wrapping into the year.
std::chrono::year_month_day DayOfYear(int year, int index) {
  using namespace std::chrono;
  const sys_days first = std::chrono::year{year} / January / 1;
  const bool leap = std::chrono::year{year}.is_leap();
  return year_month_day{first + days{index % (leap ? 366 : 365)}};
}

void SetModified(const std::string& path, const platform::LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const time_t when = std::mktime(&tm);
  const utimbuf times{when, when};
  utime(path.c_str(), &times);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int section = in.Byte() % 16;
  const int day_index = static_cast<uint16_t>(in.Int16());
  const int year = 1980 + in.Byte() % 120;
  const uint8_t caller = in.Byte();
  const int bulletin_age = in.Byte() % 16;
  const std::string_view contents = in.Rest();

  fuzz::RunFiles files;
  fuzz::FuzzDoor t;
  const std::chrono::year_month_day ymd = DayOfYear(year, day_index);
  fuzz::SetClock(t.fakes.clock, static_cast<int>(ymd.year()),
                 static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())), 10 * 60);
  Door& door = t.door();
  CallerRecord& rec = t.rec();
  rec.UserName = kUser;
  rec.SysopName = "THE SYSOP";
  rec.BoardName = "KESTREL BBS";
  rec.TimeAllowed = 60;
  rec.MinutesLeft = 60;
  rec.LogonMinute = 10 * 60;
  rec.LocalMode = (caller & 1) != 0;
  rec.LocalDisplay = (caller & 2) == 0;
  rec.AnsiActive = (caller & 4) == 0;
  rec.GraphicsMode = (caller & 8) == 0;
  door.frame.StartMinute = 10 * 60;
  door.frame.TimeWatched = true;  // as from the end of start-up
  door.frame.Today = platform::DateText(t.fakes.clock.Now());
  const std::string& today = door.frame.Today;

  const std::string month_picture = platform::TrimRight(MonthName(today)) + ".ANS";
  const std::string day_picture = today.substr(0, 5) + ".ANS";
  const std::string personal = PersonalFileName(kUser);
  const char* names[] = {"HISTORY.DAT",       "BIRTHDAY.DAT",   "REMIND.DAT", "REMINDME.DAT",
                         personal.c_str(),    personal.c_str(), "QUOTE.DAT",  month_picture.c_str(),
                         day_picture.c_str(), "BULLETIN.1"};
  if (section >= kWholeDigest) {
    for (const char* name : names) files.Write(name, contents);
  } else {
    files.Write(names[section], contents);
  }
  platform::LocalTime posted = t.fakes.clock.Now();
  if (posted.day > bulletin_age) posted.day -= bulletin_age;
  SetModified(files.Path("BULLETIN.1"), posted);

  testing::FakePort& port = t.fakes.port;
  const Answers answers = static_cast<Answers>(caller >> 6);
  int waits = 0;
  port.on_wait = [&] {
    ++waits;
    if (waits > kMostWaits || (answers == kSilent && waits > kSilentWaits)) {
      port.HangUp();
      t.fakes.stop.requested = true;
      return;
    }
    const bool odd = waits % 2 == 1;
    switch (answers) {
      case kYes:
        port.Queue(odd ? "Y" : "\r");
        break;
      case kNo:
        port.Queue(odd ? "n" : "E");
        break;
      case kSysop:
        t.fakes.keys->keys.push_back(odd ? "y" : "\r");
        break;
      case kSilent:
        break;
    }
  };

  // The pictures' sections say whether they asked; that is all the same here.
  const auto month = [](Door& d) { ShowPictureOfMonth(d); };
  const auto day = [](Door& d) { ShowPictureOfDay(d); };
  void (*const show[])(Door&) = {ShowHistory,        ShowBirthdays, ShowSpecialReminders,
                                 ShowDatedReminders, nullptr,       nullptr,
                                 ShowQuote,          month,         day,
                                 ShowNewBulletins};
  const bool returned = fuzz::RunsToEnd(door, [&] {
    if (section >= kWholeDigest) {
      RunCall(door, [&] { RunDigest(door); });
    } else if (section == kPersonalByDay) {
      ShowPersonalRemindersByDay(door, personal);
    } else if (section == kPersonalToday) {
      ShowPersonalRemindersToday(door, personal);
    } else {
      show[section](door);
    }
  });
  fuzz::CheckErrorLog(files, 0);
  if (section <= kQuote) fuzz::Check(returned, "a dated list or the quote ended the door");
  return 0;
}
