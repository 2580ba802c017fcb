/*
 * Checks how the door ends on an error: the log line, the message text, the report for standard
 * error and what the trap does to console, line and log. Guarded runs an operation and hands a
 * failure to the trap with a location number; the trap draws its banner, notes the error in
 * PORTER.ERR, fills exit_report and leaves by throwing DoorExit. A TestDoor supplies a fake
 * console, port, clock and keyboard, and a new one is built for each trap because a trap ends its
 * door. The log goes to the current directory, so a TempDir has to exist before a trap is sprung.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "door/error_trap.h"
#include "platform/text.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

TEST(ErrorTrapTest, LogLineByteForByte) {
  // The error number is printed with a place for its sign and a blank after it, so 53 shows two
  // blanks after the "#" while -3 shows one. The location has no such place. The date is written
  // month first.
  const platform::LocalTime when{1994, 12, 21, 14, 3, 22};
  EXPECT_EQ(ErrorLogLine(53, 20, when),
            "Porter: ERROR #  53  in Line 20  ON 12-21-1994 AT 14:03:22\r\n");
  EXPECT_EQ(ErrorLogLine(8, 0, when),
            "Porter: ERROR #  8  in Line 0  ON 12-21-1994 AT 14:03:22\r\n");
  EXPECT_EQ(ErrorLogLine(-3, 45, when),
            "Porter: ERROR # -3  in Line 45  ON 12-21-1994 AT 14:03:22\r\n");
  EXPECT_EQ(ErrorLogLine(-32768, 32767, when),
            "Porter: ERROR # -32768  in Line 32767  ON 12-21-1994 AT 14:03:22\r\n");
}

TEST(ErrorTrapTest, MessagesForKnownAndUnknownNumbers) {
  // 76 has a text of its own and 77 does not. Numbers without a text, zero and negative ones
  // included, give "Undefined error" and do not fail.
  const std::pair<int16_t, const char*> cases[] = {
      {53, "File not found"},  {61, "Disk Full"},       {62, "Input Past End"},
      {6, "Overflow"},         {76, "Path not found"},  {75, "Path/File access error"},
      {8, "Undefined error"},  {0, "Undefined error"},  {-5, "Undefined error"},
      {77, "Undefined error"}, {1, "NEXT without FOR"}, {30, "WEND without WHILE"}};
  for (auto [number, text] : cases) EXPECT_EQ(ErrorMessageText(number), text) << number;
}

// What the program says on standard error at the end: number, message, location, the file and
// the failure's own words, the file named once.
TEST(ErrorTrapTest, ReportNamesTheFailureAndTheFileConcerned) {
  TempDir dir;
  // The file is empty, so reading a single byte from it already passes the end and gives error 62.
  dir.Write("here.txt", "");
  const std::pair<std::function<void(TestDoor&)>, std::string> cases[] = {
      {[](TestDoor& t) { t.door->sys.files.OpenText("node3/CALLINFO.BBS"); },
       "error 76 (Path not found) at 20: open node3/CALLINFO.BBS: path not found"},
      {[](TestDoor& t) { t.door->sys.files.OpenText("CALLINFO.BBS"); },
       "error 53 (File not found) at 20: open CALLINFO.BBS: No such file or directory"},
      {[](TestDoor& t) { t.door->sys.files.OpenBinary("here.txt", false)->ReadExactlyAt(0, 1); },
       "error 62 (Input Past End) at 20: read here.txt: input past end"},
      {[](TestDoor&) { platform::ToInt16(40000); },
       "error 6 (Overflow) at 20: number too large for its field"},
  };
  for (const auto& [failing, report] : cases) {
    TestDoor t;
    EXPECT_THROW(Guarded(*t.door, 20, [&] { failing(t); }), DoorExit);
    EXPECT_EQ(t.door->exit_report, report);
  }
  // With no detail, the report stops after the location and adds no colon. When the third argument
  // already contains the failure's words, as "descriptor 9 not open" contains "not open", they are
  // not said a second time.
  EXPECT_EQ(ErrorReport(-3, 0, ""), "error -3 (Undefined error) at 0");
  EXPECT_EQ(ErrorReport(5, 20, "/bbs/door32.sys", "line 1: comm type 7 names no line"),
            "error 5 (Illegal Function Call) at 20: /bbs/door32.sys: line 1: comm type 7 names no "
            "line");
  EXPECT_EQ(ErrorReport(52, 140, "descriptor 9 not open", "not open"),
            "error 52 (Bad File Number) at 140: descriptor 9 not open");
}

TEST(ErrorTrapTest, ForcesLocalModeOnlyForTheStartUpLocations) {
  // 45, 73 and 75 lie among the start-up numbers or just after them without being one, and 80 is
  // the first multiple of ten past the last.
  const int16_t locations[] = {0, 10, 20, 30, 40, 45, 50, 60, 70, 73, 75, 80, 100, 110, 120, 130};
  for (int16_t location : locations) {
    TempDir dir;
    TestDoor t;
    // Switched off beforehand, so that finding it on afterwards can only come from the trap.
    t.door->caller.LocalDisplay = false;
    EXPECT_THROW(ErrorTrap(*t.door, 53, location), DoorExit);
    const bool forced = location >= 10 && location <= 70 && location % 10 == 0;
    EXPECT_EQ(t.door->caller.LocalMode, forced) << location;
    EXPECT_EQ(t.door->caller.LocalDisplay, forced) << location;
    // The report is on the console even with the local display off, and never on the line.
    EXPECT_EQ(t.screen().RowText(20).substr(19, 31), "File not found  Aborting.......");
    // The message starts at column 20, which is offset 19 in the row's text. "File not found"
    // fills columns 20 to 33 and two blanks follow, so column 36 is the first letter of "Aborting"
    // and has the second colour.
    EXPECT_EQ(t.screen().AttrAt(20, 20), 0x8C);  // blinking light red
    EXPECT_EQ(t.screen().AttrAt(20, 36), 0x0F);
    EXPECT_EQ(t.sent(), "");
    EXPECT_EQ(t.port.close_count, 1);
    EXPECT_EQ(t.clock.slept_ms(), 1978);
  }
}

TEST(ErrorTrapTest, DrawsTheBannerAndBeeps) {
  TempDir dir;
  TestDoor t;
  t.console.PutCell(3, 3, 'x', 0x07);
  EXPECT_THROW(ErrorTrap(*t.door, 61, 0), DoorExit);
  const console::Screen& s = t.screen();
  EXPECT_EQ(s.CharAt(3, 3), ' ');  // the text area was cleared first
  int hashes = 0;
  // The bounds inside the loop would also hold on a screen without a single "#", which is why the
  // marks are counted and the total is checked afterwards.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (s.CharAt(row, col) != '#') continue;
      ++hashes;
      EXPECT_GE(row, 8);
      EXPECT_LE(row, 15);
      EXPECT_GE(col, 20);
      EXPECT_LE(col, 67);
      EXPECT_EQ(s.AttrAt(row, col), 207);
    }
  }
  EXPECT_GT(hashes, 60);
  EXPECT_EQ(t.keys->beeps, 1);
}

TEST(ErrorTrapTest, LogIsCreatedThenGrowsByOneLineATrap) {
  // The directory outlives both rounds while the door does not, so the second trap finds the log
  // left by the first and must add to it. Each door starts its own fake clock, which is why both
  // lines carry the same time.
  TempDir dir;
  for (int i = 1; i <= 2; ++i) {
    TestDoor t;
    EXPECT_THROW(ErrorTrap(*t.door, 53, 20), DoorExit);
    std::istringstream log(dir.Read("PORTER.ERR"));
    int lines = 0;
    for (std::string line; std::getline(log, line);) {
      // getline removes just the LF, so the CR of the line end is still part of the text.
      EXPECT_EQ(line, "Porter: ERROR #  53  in Line 20  ON 12-21-2026 AT 10:00:01\r");
      ++lines;
    }
    EXPECT_EQ(lines, i);
  }
}

// A shared log that is a link or a FIFO is not written and holds nothing up; the error is still
// told on the console and on standard error.
TEST(ErrorTrapTest, ALinkOrAFifoAtTheLogsNameIsNotWrittenAndWaitsForNothing) {
  // Each shape rules out a different shortcut. Following the link would change the victim. Opening
  // a FIFO for writing without a reader would wait for one. With a reader the open would succeed,
  // so the file's type has to be looked at.
  for (const char* shape : {"link", "fifo", "fifo with a reader"}) {
    TempDir dir;
    dir.Write("victim", "keep\n");
    int reader = -1;
    if (std::string(shape) == "link") {
      ASSERT_EQ(symlink((dir.path() + "/victim").c_str(), "PORTER.ERR"), 0);
    } else {
      ASSERT_EQ(mkfifo("PORTER.ERR", 0600), 0);
      // Opened without blocking, since a plain open for reading would itself wait for a writer.
      if (std::string(shape) == "fifo with a reader")
        reader = open("PORTER.ERR", O_RDONLY | O_NONBLOCK);
    }
    TestDoor t;
    EXPECT_THROW(ErrorTrap(*t.door, 53, 20, "DOOR.SYS"), DoorExit);
    EXPECT_EQ(dir.Read("victim"), "keep\n") << shape;
    // rfind with position 0 tests for a prefix. The reason that follows it is left open.
    EXPECT_EQ(t.door->exit_report.rfind("error 53 (File not found) at 20: DOOR.SYS; PORTER.ERR not "
                                        "written: ",
                                        0),
              0u)
        << shape << ": " << t.door->exit_report;
    std::string screen;
    // The rows are joined because the test does not fix the row on which the notice appears.
    for (int row = 1; row <= 25; ++row) screen += t.screen().RowText(row);
    EXPECT_NE(screen.find("PORTER.ERR could not be written"), std::string::npos) << shape;
    if (reader >= 0) close(reader);
  }
}

TEST(ErrorTrapTest, ThirtyTwoNodesTrappingAtOnceLeaveThirtyTwoWholeLines) {
  TempDir dir;
  std::vector<pid_t> children;
  for (int i = 0; i < 32; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TestDoor t;
      try {
        // Number and location both depend on i, so no two children write the same line, and 32
        // different lines at the end mean that none was lost.
        ErrorTrap(*t.door, static_cast<int16_t>(100 + i), static_cast<int16_t>(i));
      } catch (const DoorExit&) {
      }
      // Leaves without running the destructors of objects copied from the parent, the TempDir
      // among them, and without going on into the rest of the test run.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::istringstream log(dir.Read("PORTER.ERR"));
  std::set<std::string> seen;
  for (std::string line; std::getline(log, line);) {
    // The prefix is 17 characters long, including the blank in the sign's place. Together with the
    // CR at the end it shows a line torn or mixed with another.
    ASSERT_EQ(line.substr(0, 17), "Porter: ERROR #  ");
    ASSERT_EQ(line.back(), '\r');
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace kestrel
