// The digest's last sections: the pictures of the month and of the day, and the new bulletins.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest/sections.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::TestDoor;
namespace fs = std::filesystem;

const std::string kNotFound = "File not found!";
const std::string kMonthQuestion = "Do You Want To See The ANSI Of The Month?";
const std::string kDayQuestion = "Do You Want to See The ANSI of The Day?";
// The line before the picture of the month, in black on black.
const std::string kEndDisplay = "\x1b[0;30;40m<Press ENTER To End Display>";

// The door takes a bulletin's date from the local date of its modification time.
void SetDate(const std::string& name, int year, int month, int day) {
  // tm counts years from 1900 and months from 0, so 12-21-1993 is stored as 93, 11 and 21.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // Noon keeps the local date the same should the clock be an hour off, and the -1 below leaves it
  // to mktime to work out whether daylight saving applies.
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  const timespec times[2] = {when, when};
  // A failed ASSERT leaves only this helper, so the calling test goes on with the file's old date
  // and the failure already recorded.
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0) << name;
}

// Names in the current directory, as a set, so that two calls compare equal whatever order the
// directory is read in and differ only when an entry came or went.
std::set<std::string> DirectoryNames() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

// A caller with time to spare who presses Enter at every prompt.
struct ArtDoor : TestDoor {
  explicit ArtDoor(std::string today) {
    door->caller.TimeAllowed = 60;
    door->caller.MinutesLeft = 60;
    door->frame.StartMinute = 600;
    door->frame.Today = std::move(today);
    // The handler keeps a pointer to this object, so the door must stay where it was built. Tests
    // that need other behaviour assign their own on_wait, which replaces this one and must then
    // queue the Enter itself.
    port.on_wait = [this] { port.Queue("\r"); };
  }
};

// Runs `run` in a child process, as "nobody" when the test runs as root (root reads any file
// whatever its mode), and gives back its result: "skip" when privileges cannot be dropped.
std::string InChild(const std::function<std::string()>& run) {
  // The pipe carries the string that run returns; that string and the exit status are all the
  // parent learns. A check that fails inside run is recorded in the child alone, so what matters
  // has to be put into the returned string.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // The groups go first and the user last: once setuid has given up root, the process may no
    // longer change its groups.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      // _exit ends the child without the exit handlers and buffered output it inherited from the
      // test runner. The 3 is turned into "skip" by the parent.
      _exit(3);
    }
    const std::string result = run();
    // write may take only part of a long result, so each round goes on from the bytes already
    // written. An empty result writes nothing and still exits with 0.
    for (size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent gives up its own writing end before it reads; while that stayed open, read would
  // wait for more instead of reporting the end.
  close(pipe_fds[1]);
  std::string result;
  char buffer[4096];
  // The pipe is emptied before waitpid. A result larger than the pipe holds would otherwise block
  // the child in write while the parent waited for it to exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "skip";
  // A child killed by a signal or ending with another status gives a text that no expected result
  // equals, with whatever had arrived added to it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + result;
  return result;
}

// What the caller was shown, in order: the tag of each bulletin written as "<<tag>>", "P" for
// each prompt after a bulletin and "!" for each "File not found!".
std::string Events(const std::string& sent) {
  // The three marks begin with different characters, so one position adds at most one event.
  // "<<news>>" followed by a prompt gives "news P ", with a space after each event. Near the end
  // compare looks only at the characters left, so it cannot run past the text.
  std::string events;
  for (size_t at = 0; at < sent.size(); ++at) {
    if (sent.compare(at, kNotFound.size(), kNotFound) == 0) events += "! ";
    if (sent.compare(at, 7, "Press (") == 0) events += "P ";
    if (sent.compare(at, 2, "<<") == 0) {
      // The tag is what lies between the marks. Should ">>" be absent, the length becomes huge and
      // substr takes the rest of the text.
      const size_t end = sent.find(">>", at);
      events += sent.substr(at + 2, end - at - 2) + " ";
    }
  }
  return events;
}

// For 12-21 the window opens on 12-14 and is still open on 12-28, a day yet to come. It stays
// inside the month: a week before 03-03-1994 falls in February, yet the bulletin of 2-28 is not
// new while that of 3-1 is.
TEST(BulletinWindow, NewFromAWeekBeforeTodayToTheEndOfTheMonth) {
  struct Case {
    const char* today;
    int year, month, day;
    bool is_new;
  };
  const Case cases[] = {
      {"12-21-1993", 1993, 12, 14, true},
      {"12-21-1993", 1993, 12, 21, true},
      {"12-21-1993", 1993, 12, 28, true},
      {"12-21-1993", 1993, 12, 13, false},
      {"12-21-1993", 1993, 11, 30, false},
      {"03-03-1994", 1994, 2, 28, false},
      {"03-03-1994", 1994, 3, 1, true},
      {"12-21-1993", 1992, 12, 21, false},  // inside the window, but a year old
  };
  for (const Case& c : cases) {
    // Each case has a directory of its own, so the only bulletin there is the one just dated.
    TempDir dir;
    dir.Write("BULLETIN", "<<news>>\r\n");
    SetDate("BULLETIN", c.year, c.month, c.day);
    ArtDoor t(c.today);
    ShowNewBulletins(*t.door);
    EXPECT_EQ(Events(t.sent()), c.is_new ? "news P " : "")
        << c.today << " " << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(BulletinListing, EachByItsRealNameInNameOrderIgnoringCase) {
  TempDir dir;
  // The digits compare as text, so Bul10 comes before bul2, and BUL1 before bul1 settles names
  // that differ only in case. NOTBUL and xbul contain the letters but do not begin with them.
  for (const char* name : {"bul2", "BULLETIN.TXT", "Bul10", "BUL1", "bul1", "NOTBUL", "xbul"}) {
    dir.Write(name, "<<"s + name + ">>\r\n");
    SetDate(name, 1993, 12, 20);
  }
  // A directory with a fitting name and date is passed over, and so is the bulletin inside it.
  fs::create_directory("BULDIR");
  dir.Write("BULDIR/BUL3", "<<BUL3>>\r\n");
  // Dated after the write, because creating a file in a directory moves the directory's own
  // modification time to the present.
  SetDate("BULDIR", 1993, 12, 20);
  const std::set<std::string> before = DirectoryNames();
  ArtDoor t("12-21-1993");
  ShowNewBulletins(*t.door);
  EXPECT_EQ(Events(t.sent()), "BUL1 P bul1 P Bul10 P bul2 P BULLETIN.TXT P ");
  EXPECT_EQ(DirectoryNames(), before);  // no work file
}

TEST(BulletinListing, AStaleBusLstIsNeitherReadNorNeeded) {
  TempDir dir;
  // The listing names one bulletin that is too old by its real date and one that does not exist,
  // and leaves out the one that is new. Any use of it would therefore change the events.
  const std::string stale =
      " Volume in drive C is BBS\r\n"
      "BULLETIN TXT      1234 12-19-93  10:15a\r\n"
      "BULGHOST            10 12-20-93  10:15a\r\n";
  dir.Write("BUS.LST", stale);
  SetDate("BUS.LST", 1993, 12, 19);
  dir.Write("BULLETIN.TXT", "<<old>>\r\n");  // new only by the stale listing's word
  SetDate("BULLETIN.TXT", 1993, 11, 1);
  dir.Write("BUL1", "<<BUL1>>\r\n");  // new, and missing from the stale listing
  SetDate("BUL1", 1993, 12, 20);
  struct stat before {};
  ASSERT_EQ(stat("BUS.LST", &before), 0);
  ArtDoor t("12-21-1993");
  ShowNewBulletins(*t.door);
  EXPECT_EQ(Events(t.sent()), "BUL1 P ");
  EXPECT_EQ(dir.Read("BUS.LST"), stale);
  struct stat after {};
  ASSERT_EQ(stat("BUS.LST", &after), 0);
  // Writing the same text again would pass the comparison of contents, but it would move the date
  // from 1993 to the present.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(BulletinBadInput, ShownSkippedOrReportedNeverStuck) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the child may be "nobody"
  struct File {
    std::string name, bytes;
    std::function<void(const char*)> make = nullptr;  // after the file is written
  };
  // BUL0 is empty and still gets its prompt, hence the lone P after "blank P". The two "!" fall
  // between BULA and BULNUL, and "x" appears once because "BULX " is not shown under the other
  // file's name.
  const File files[] = {
      {"BUL NEWS", "<<blank>>\r\n"},
      {"BUL0", ""},
      {"BULA", "<<A>>\r\n"},
      {"BULB", "<<B>>\r\n"},  // removed while BULA is shown
      {"BULFIFO", "", [](const char* n) { ASSERT_EQ(unlink(n) + mkfifo(n, 0666), 0); }},
      {"BULLOCK", "<<lock>>\r\n", [](const char* n) { ASSERT_EQ(chmod(n, 0), 0); }},
      {"BULNUL", "<<odd>>\r\na\0b\x1b[12;4\r\n\x1b[2\x1b\r\n\x1b["s},
      {"bulx", "<<x>>\r\n"},
      {"BULX ", "<<X blank>>\r\n"},  // its trimmed name would open bulx
      {"BUL\\1", "<<backslash>>\r\n"},
      {"BUL\xC9T\xC9", "<<high>>\r\n"},
  };
  for (const File& f : files) {
    dir.Write(f.name, f.bytes);
    if (f.make != nullptr) f.make(f.name.c_str());
    // The date is set last, since make may put a new file in place, as it does for the fifo.
    // Setting it takes ownership and not read permission, so the file with mode 0 gets its date
    // too.
    SetDate(f.name, 1993, 12, 20);
  }
  const std::string result = InChild([&] {
    ArtDoor t("12-21-1993");
    t.port.on_wait = [&] {
      // BULB goes once the text of BULA is out, so it was there when the door began and is gone
      // when its turn comes. At later waits unlink merely fails. Removing a file takes write
      // permission on the directory, which the 0777 above grants.
      if (t.sent().find("<<A>>") != std::string::npos) unlink("BULB");
      t.port.Queue("\r");
    };
    ShowNewBulletins(*t.door);
    // The events come first and the raw bytes after the bar. No tag here contains a bar, so the
    // first one found is the separator.
    return Events(t.sent()) + "|" + t.sent();
  });
  if (result == "skip") GTEST_SKIP() << "cannot run as an unprivileged user";
  const size_t bar = result.find('|');
  ASSERT_NE(bar, std::string::npos) << result;
  EXPECT_EQ(result.substr(0, bar), "blank P P A P ! ! odd P x P high P ");
  // The bytes go out as they are, each line with its character 0.
  EXPECT_NE(result.find("a\0b\x1b[12;4\0\r\n\x1b[2\x1b\0\r\n\x1b[\0\r\n"s, bar), std::string::npos);
}

TEST(BulletinSize, TenMegabytesGoOutWhole) {
  TempDir dir;
  std::string file;
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i) {
    // Each line starts with its own six-digit number, from 100000 to 109999, and is filled up to
    // 1000 bytes with one letter. No line can be mistaken for another, and the file comes to
    // 10,020,000 bytes.
    std::string line = std::to_string(100000 + i);
    line.resize(1000, static_cast<char>('a' + i % 26));
    file += line + "\r\n";
    lines.push_back(line);
  }
  dir.Write("BULLETIN", file);
  SetDate("BULLETIN", 1993, 12, 20);
  ArtDoor t("12-21-1993");
  ShowNewBulletins(*t.door);
  size_t at = 0;
  for (const std::string& line : lines) {
    // The search starts from where the line before was found, so lines sent out of order fail as
    // well as lines lost. The message shows just the number and not the thousand bytes.
    at = t.sent().find(line + "\0\r\n"s, at);
    ASSERT_NE(at, std::string::npos) << line.substr(0, 6);
  }
}

// Exactly `size` bytes, provided the start fits: for "December" and 700 the start takes 23 bytes,
// the filler runs up to 699 and the end mark is the last. A smaller size gives a longer picture
// than asked for.
std::string Picture(const std::string& label, size_t size) {
  std::string bytes = "\x1b[2J\x1b[1;31m" + label + "\xDB\xB1\r\n";
  while (bytes.size() + 1 < size) bytes += static_cast<char>('A' + bytes.size() % 26);
  return bytes + "\x1a";  // the DOS end-of-file mark, never sent
}

// The picture as the caller should get it, without its last byte. The picture must not be empty,
// or the length would wrap round.
std::string Sent(const std::string& picture) {
  return picture.substr(0, picture.size() - 1);
}

// A caller who answers each question as scripted ("" lets its 30 seconds pass) and ends the
// wait after each picture with Enter.
// What follows every picture on the caller's bottom row, and its erasing after the key.
const std::string kWayOn =
    "\x1b[0m\x1b[255;1H\x1b[2K\x1b[255;19H\x1b[1;31;40m Press (ENTER), Q, X or SPACE to "
    "Continue \x1b[0m\x1b[0m\x1b[255;1H\x1b[2K";

struct PictureDoor : ArtDoor {
  PictureDoor(std::string today, std::string month_answer, std::string day_answer)
      : ArtDoor(std::move(today)) {
    // The answers are copied into the handler because the constructor's parameters are gone by the
    // time it runs. Each is queued as its question goes out, before the door waits for the key.
    port.on_send = [this, month_answer, day_answer](std::string_view text) {
      if (text.find(kMonthQuestion) != std::string_view::npos) port.Queue(month_answer);
      if (text.find(kDayQuestion) != std::string_view::npos) port.Queue(day_answer);
    };
    // This takes the place of ArtDoor's handler, whose Enter at every wait would answer a question
    // meant to time out.
    port.on_wait = [this] {
      // The way on after a picture names Enter, and Enter takes it.
      if (sent().ends_with("SPACE to Continue \x1b[0m")) port.Queue("\r");
    };
  }
  void Run() {
    ShowPictureOfMonth(*door);
    ShowPictureOfDay(*door);
  }
  std::vector<std::string> pictures;
};

TEST(PictureQuestions, YesShowsThePictureAnythingElseGoesOn) {
  struct Case {
    std::string month_answer;
    bool month_shown;
    std::string day_answer;
    bool day_shown;
  };
  // Only y and Y count as yes; a space, Enter and silence are all refusals. The mixed rows show
  // that one answer does not decide the other question.
  const Case cases[] = {
      {"y", true, "Y", true},  {"Y", true, "n", false},    {"N", false, "y", true},
      {" ", false, "", false}, {"\r", false, "\r", false}, {"", false, "Y", true},
  };
  TempDir dir;
  const std::string month = Picture("December", 700), day = Picture("12-21", 300);
  // The two names differ from each other in case, and both have to be found.
  dir.Write("december.ans", month);
  dir.Write("12-21.ANS", day);
  for (const Case& c : cases) {
    const std::string label = "[" + c.month_answer + "] [" + c.day_answer + "]";
    PictureDoor t("12-21-2026", c.month_answer, c.day_answer);
    t.pictures = {month, day};
    t.Run();
    const std::string& sent = t.sent();
    const size_t month_asked = sent.find(kMonthQuestion), day_asked = sent.find(kDayQuestion);
    ASSERT_NE(month_asked, std::string::npos) << label;
    ASSERT_NE(day_asked, std::string::npos) << label;
    EXPECT_LT(month_asked, day_asked) << label;
    const size_t end_display = sent.find(kEndDisplay);
    const size_t month_at = sent.find(Sent(month)), day_at = sent.find(Sent(day));
    EXPECT_EQ(end_display != std::string::npos, c.month_shown) << label;
    EXPECT_EQ(month_at != std::string::npos, c.month_shown) << label;
    EXPECT_EQ(day_at != std::string::npos, c.day_shown) << label;
    if (c.month_shown) {
      EXPECT_LT(end_display, month_at) << label;
      EXPECT_LT(month_at, day_asked) << label;
    }
    if (c.day_shown) {
      EXPECT_GT(day_at, day_asked) << label;
    }
    // The line before a picture belongs to the month's only.
    EXPECT_EQ(sent.find(kEndDisplay, day_asked), std::string::npos) << label;
  }
}

TEST(PictureQuestions, AskedOnlyWhenTheDaysPictureIsThere) {
  struct Case {
    std::string today;
    std::vector<std::string> files;
    bool month_asked, day_asked;
  };
  // The month's name is cut to eight letters, so Septembr is found and September is not.
  // Yesterday's picture, another month's and a file with another extension raise no question.
  const Case cases[] = {
      {"12-21-2026", {"DECEMBER.ANS", "12-21.ans"}, true, true},
      {"05-03-2026", {"May.ANS"}, true, false},
      {"09-30-2026", {"Septembr.ans", "09-29.ANS"}, true, false},
      {"09-30-2026", {"September.ANS", "09-30.ANS"}, false, true},
      {"12-21-2026", {"November.ANS", "12-21.TXT"}, false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PictureDoor t(c.today, "y", "y");
    for (const std::string& name : c.files) {
      t.pictures.push_back(Picture(name, 100));
      dir.Write(name, t.pictures.back());
    }
    t.Run();
    EXPECT_EQ(t.sent().find(kMonthQuestion) != std::string::npos, c.month_asked) << c.today;
    EXPECT_EQ(t.sent().find(kDayQuestion) != std::string::npos, c.day_asked) << c.today;
  }
}

TEST(PictureBadInput, ShownSkippedOrReportedNeverStuck) {
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void()> make;                      // after the file is written
    std::function<void(std::string_view)> on_block;  // at each text sent
    bool asked;
    std::string picture_sent;  // what follows the line before the picture
    bool reported;
  };
  // The last byte is the Z that would finish the last sequence. Since a picture's last byte is
  // held back, the text sent breaks off inside an open escape sequence.
  const std::string odd =
      "\0\x1b[\x1b[99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99m"
      "\xff\0\x1b]0;t\a\x1b[1;3Z"s;
  const std::string cut = Picture("cut", 1000);
  const Case cases[] = {
      {"empty", "", nullptr, nullptr, true, "", false},
      {"odd bytes", odd, nullptr, nullptr, true, odd.substr(0, odd.size() - 1), false},
      {"fifo", "", [] { ASSERT_EQ(unlink("December.ANS") + mkfifo("December.ANS", 0666), 0); },
       nullptr, false, "", false},
      {"locked", "x", [] { ASSERT_EQ(chmod("December.ANS", 0), 0); }, nullptr, false, "", false},
      {"removed after the question", "xyz", nullptr, nullptr, true, "", true},
      {"cut short while sent", cut, [] { ASSERT_EQ(chmod("December.ANS", 0666), 0); },
       [](std::string_view text) {
         if (text.starts_with("\x1b[2J\x1b[1;31mcut")) {
           // The file is emptied as the first block goes out, while the door is still busy with
           // it. "nobody" may do this only because the case made the file writable for everyone.
           ASSERT_EQ(truncate("December.ANS", 0), 0);
         }
       },
       true, "a prefix of at least one block", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the child may be "nobody"
    dir.Write("December.ANS", c.bytes);
    if (c.make != nullptr) c.make();
    const std::string outcome = InChild([&] {
      ArtDoor t("12-21-2026");
      t.port.on_send = [&](std::string_view text) {
        if (text.find(kMonthQuestion) != std::string_view::npos) {
          // An expected report doubles as the order to remove the file: it is there when the
          // question is asked and gone when the answer is read.
          if (c.reported) unlink("December.ANS");
          t.port.Queue("y");
        }
        if (c.on_block != nullptr) c.on_block(text);
      };
      ShowPictureOfMonth(*t.door);
      // A copy, taken before the next line is printed, so "after" is not part of the text examined
      // below.
      const std::string sent = t.sent();
      PrintLine(*t.door, "after", 15, 0);
      bool after = false;  // the console reads on past whatever state the picture left it in
      for (int row = 1; row <= 23; ++row) {
        if (t.screen().RowText(row).find("after") != std::string::npos) after = true;
      }
      std::string picture;
      const size_t start = sent.find(kEndDisplay);
      if (start != std::string::npos && sent.find(kNotFound) == std::string::npos) {
        // The picture begins behind the colour reset and line end that close the line before it;
        // those are the 6 bytes skipped. When the door reported a missing file, the picture stays
        // empty.
        picture = sent.substr(sent.find("\x1b[0m\r\n", start) + 6);
        if (picture.ends_with(kWayOn)) picture.resize(picture.size() - kWayOn.size());
      }
      // A picture cut short sends what was read before the cut, and nothing else.
      if (c.on_block != nullptr && picture.size() >= 256 && picture.size() < c.bytes.size() &&
          c.bytes.starts_with(picture)) {
        // How much was read before the cut is not fixed, so any true beginning of the file, at
        // least 256 bytes and less than the whole, is replaced by the one phrase the case expects.
        picture = "a prefix of at least one block";
      }
      // A file removed after the question gives "asked reported |". "console lost" is in no
      // expected text, so a console that no longer shows a plain line fails the case.
      return std::string(sent.find(kMonthQuestion) != std::string::npos ? "asked " : "") +
             (sent.find(kNotFound) != std::string::npos ? "reported " : "") +
             (after ? "" : "console lost ") + "|" + picture;
    });
    if (outcome == "skip") GTEST_SKIP() << "cannot run as an unprivileged user";
    const std::string expected = std::string(c.asked ? "asked " : "") +
                                 (c.reported ? "reported " : "") + "|" + c.picture_sent;
    EXPECT_EQ(outcome, expected) << c.what;
  }
}

TEST(PictureSize, TenMegabytesGoOutWholeButTheLastByte) {
  TempDir dir;
  const std::string picture = Picture("big", 10 * 1024 * 1024);
  dir.Write("12-21.ANS", picture);
  PictureDoor t("12-21-2026", "y", "y");
  t.pictures = {picture};
  ShowPictureOfDay(*t.door);
  const size_t at = t.sent().find(kDayQuestion);
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(t.sent().ends_with(Sent(picture) + kWayOn));
  // What is left without the picture and the closing prompt must be as long as the text before the
  // picture's first appearance. So it was sent once, with nothing in between.
  EXPECT_EQ(t.sent().size() - Sent(picture).size() - kWayOn.size(),
            t.sent().find("\x1b[2J\x1b[1;31mbig"));
}

}  // namespace
}  // namespace kestrel
