// DOOR.SYS read from files built here from its line table and from real boards' files, and
// written back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dropfile/registry.h"
#include "unit/dropfile_text_kit.h"

namespace kestrel {
namespace {

using namespace dropfile_test;

const Format kDoorSys{"DOOR.SYS", testing::ReadAs<DropFileKind::kDoorSys>, testing::WriteBack, 30};

// Every line of the format, each text chosen so that a wrong line, width or conversion shows.
const LineCase kLines[] = {
    {1, "COM2:", &C::ComPortName, "COM2:"},
    {1, "COM2:", &C::ComPort, "2"},
    {2, "19200", &C::BaudRate, "19200"},
    {2, "19200", kKept, "19200"},
    {3, "08", kKept, "8"},
    {4, "3", &C::NodeNumber, "3"},
    {5, "38400", &C::PortSpeed, "38400"},
    {6, "Y", &C::LocalDisplay, "true"},
    {7, "Y", &C::PrinterOn, "true"},
    {8, "Y", &C::PageBell, "true"},
    {9, "Y", &C::CallerAlarm, "true"},
    {10, "  Jane Q Public  ", &C::UserName, "Jane Q Public"},
    {11, "Springfield, IL", &C::City, "Springfield, IL"},
    {12, "555-0100", &C::HomePhone, "555-0100"},
    {13, "555-0199", &C::DataPhone, "555-0199"},
    {14, "SECRET", &C::Password, "SECRET"},
    {15, "100000", &C::SecurityLevel, "100000"},
    {16, "1234", &C::TimesOn, "1234"},
    {17, "01/02/93", &C::LastCallDate, "01-02-93"},
    {18, "0015", kKept, "0015"},
    {19, "256", &C::TimeAllowed, "256"},
    {20, "GR", &C::GraphicsText, "GR"},
    {20, "GR", &C::GraphicsMode, "true"},
    {21, "25", &C::PageLength, "25"},
    {22, "N", &C::ExpertMode, "N"},
    {23, "1,2,3,4,5,6,7", kKept, "1,2,3,4,5,6,7"},
    {24, "7", &C::Conference, "7"},
    {25, "01/01/99", &C::ExpirationDate, "01/01/99"},
    {26, "42", &C::UserRecord, "42"},
    {27, "Z", &C::Protocol, "Z"},
    {28, "70000", &C::Uploads, "70000"},
    {29, "80000", &C::Downloads, "80000"},
    {30, "1500", &C::DownloadKToday, "1500"},
    {31, "999999", &C::DownloadKLimit, "999999"},
    {32, "07/04/71", &C::Birthdate, "07/04/71"},
    {33, "X:\\MAIN\\", kKept, "X:\\MAIN\\"},
    {34, "X:\\GEN\\", kKept, "X:\\GEN\\"},
    {35, "Sys Op", kKept, "Sys Op"},
    {36, "NeonFox", &C::Alias, "NeonFox"},
    {37, "00:05", kKept, "00:05"},
    {38, "Y", &C::ErrorCorrected, "true"},
    {39, "Y", kKept, "Y"},
    {40, "N", kKept, "N"},
    {41, "007", kKept, "7"},
    {42, "-256", kKept, "-256"},
    {43, "07/07/90", &C::LastScanDate, "07/07/90"},
    {44, "21:05", &C::LogonTime, "21:05"},
    {44, "21:05", &C::LogonMinute, "1265"},
    {45, "21:06", kKept, "21:06"},
    {46, "9999", kKept, "9999"},
    {47, "3", &C::FilesToday, "3"},
    {48, "5120", &C::UploadK, "5120"},
    {49, "102400", &C::DownloadK, "102400"},
    {50, "likes ANSI", &C::Comment, "likes ANSI"},
    {51, "12", kKept, "12"},
    {52, "-3", kKept, "-3"},
    {0, "", &C::DropFileType, "3"},
    {0, "", &C::FirstName, ""},  // start-up derives it
};

std::vector<std::string> Base() {
  return LinesFrom(kLines, 52);
}

// Base() written back after the sysop turned the local display and the printer off, set the
// security level to 10, and 17 minutes were left.
const std::vector<std::string> kWritten = LinesOf(R"(COM2:
19200
8
3
38400
N
N
Y
Y
Jane Q Public
Springfield, IL
555-0100
555-0199
SECRET
10
1234
01-02-93
0015
17
GR
25
N
1,2,3,4,5,6,7
7
01/01/99
42
Z
70000
80000
1500
999999
07/04/71
X:\MAIN\
X:\GEN\
Sys Op
NeonFox
00:05
Y
Y
N
7
-256
07/07/90
21:05
21:06
9999
3
5120
102400
likes ANSI
12
-3
)");

// Lines `from` to `to` emptied, then the changes `then`.
std::vector<std::pair<int, std::string>> Emptied(
    int from, int to, const std::vector<std::pair<int, std::string>>& then = {}) {
  std::vector<std::pair<int, std::string>> changes;
  for (int line = from; line <= to; ++line) changes.emplace_back(line, "");
  changes.insert(changes.end(), then.begin(), then.end());
  return changes;
}

TEST(DoorSysReadTest, EveryLineFillsItsFieldOrIsKept) {
  ExpectEveryLine(kDoorSys, kLines, 52);
}

TEST(DoorSysReadTest, PortSpeedFlagsDateGraphicsAndLogon) {
  const LineCase cases[] = {
      // Only "COMn:" with the colon names a port; anything else is a local caller.
      {1, "COM1:", &C::ComPort, "1"},
      {1, "COM1:", &C::BaudRate, "19200"},
      {1, "COM4:", &C::ComPort, "4"},
      {1, "  COM3:  ", &C::ComPort, "3"},
      {1, "COM1", &C::ComPort, "0"},
      {1, "COM1", &C::BaudRate, "LOCAL"},
      {1, "COM1", &C::ComPortName, "COM1"},
      {1, "COM5:", &C::BaudRate, "LOCAL"},
      {1, "COM11", &C::BaudRate, "LOCAL"},
      {1, "COM0:", &C::BaudRate, "LOCAL"},
      {1, "com1:", &C::BaudRate, "LOCAL"},
      {1, "", &C::BaudRate, "LOCAL"},
      {6, "N", &C::LocalDisplay, "false"},
      {6, "y", &C::LocalDisplay, "false"},
      {6, "YES", &C::LocalDisplay, "false"},
      {6, " Y ", &C::LocalDisplay, "true"},
      {17, "12/31/1999", &C::LastCallDate, "12-31-99"},
      {17, "", &C::LastCallDate, "--"},
      {20, "gr", &C::GraphicsMode, "false"},
      {20, "ANSI", &C::GraphicsMode, "false"},
      {38, "N", &C::ErrorCorrected, "false"},
      {38, "y", &C::ErrorCorrected, "false"},
      // No logon time: the time of day.
      {44, "", &C::LogonTime, "14:37"},
      {44, "", &C::LogonMinute, "877"},
      {44, "02:05 PM", &C::LogonMinute, "120"},
      {19, "32767", &C::TimeAllowed, "32767"},
      {15, "-5", &C::SecurityLevel, "-5"},
  };
  ExpectEachCase(kDoorSys, Base(), cases);
}

// Lines 33 to 52 of a file whose only text after line 32 is the alias on line 36, as written
// back: numbers 0, flags "N", the logon time the clock's.
const std::vector<std::pair<int, std::string>> kOnlyTheAliasWritten = {
    {33, ""},  {34, ""},  {35, ""}, {37, ""},      {38, "N"}, {39, ""},  {40, ""},
    {41, "0"}, {42, "0"}, {43, ""}, {44, "14:37"}, {45, ""},  {46, "0"}, {47, "0"},
    {48, "0"}, {49, "0"}, {50, ""}, {51, "0"},     {52, "0"}};

TEST(DoorSysWriteTest, ByteForByteIn52Or33Or32Lines) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> read_changes;
    std::vector<std::string> expected;
  } cases[] = {
      {"52 lines", {}, kWritten},
      // A line after an empty 33 or 34 that holds text keeps all 52.
      {"33 empty", {{33, ""}}, Changed(kWritten, {{33, ""}})},
      {"33 and 34 empty", {{33, ""}, {34, ""}}, Changed(kWritten, {{33, ""}, {34, ""}})},
      {"34 blank", {{34, "  "}}, Changed(kWritten, {{34, ""}})},
      {"33 empty, only the alias after it", Emptied(33, 52, {{36, "NeonFox"}}),
       Changed(kWritten, kOnlyTheAliasWritten)},
      // Nothing after 32, or after 33: blanks are nothing.
      {"33 to 52 empty", Emptied(33, 52), First(kWritten, 32)},
      {"33 to 52 empty or blank", Emptied(33, 52, {{40, " "}}), First(kWritten, 32)},
      {"text on 33 only", Emptied(34, 52, {{35, "   "}}), First(kWritten, 33)},
      {"31 lines and 21 empty ones", Emptied(32, 52), Changed(First(kWritten, 32), {{32, ""}})},
      {"COM1 without the colon: local, line 2 as read",
       {{1, "COM1"}},
       Changed(kWritten, {{1, "COM1"}})},
  };
  for (const auto& c : cases) {
    Session s(kDoorSys);
    ASSERT_FALSE(s.Read(CrLf(Changed(Base(), c.read_changes))).ended) << c.what;
    s.rec().LocalDisplay = false;
    s.rec().PrinterOn = false;
    s.rec().SecurityLevel = 10;
    s.rec().MinutesLeft = 17;
    ASSERT_FALSE(s.Write().ended) << c.what;
    EXPECT_EQ(s.Written(), CrLf(c.expected)) << c.what;
  }
}

TEST(DoorSysWriteTest, RealBoardsFilesComeBackWithTheDashedDateAndTheMinutesLeft) {
  const struct {
    const char* file;
    std::map<int, std::string> changed;
  } cases[] = {
      {"enigma/s1-sysop-node1/node1/DOOR.SYS", {{17, "03-14-26"}, {19, "30"}}},
      {"enigma/s2-user-node11-cp437/node11/DOOR.SYS", {{17, "03-14-26"}, {19, "30"}}},
      {"enigma/s3-minimal-node10/node10/DOOR.SYS", {{17, "03-14-26"}, {19, "30"}}},
      // 51 lines, the last without CR.
      {"x84/node3/DOOR.SYS", {{17, "03-13-26"}, {19, "30"}, {52, "0"}}},
  };
  for (const auto& c : cases) ExpectRealBoardRoundTrip(kDoorSys, c.file, 52, c.changed);
}

TEST(DoorSysWriteTest, BoardsOnLinuxAndShortFiles) {
  const std::vector<std::string> written =
      Changed(kWritten, {{6, "Y"}, {7, "Y"}, {15, "100000"}, {19, "9"}});
  ExpectBoardShapes(kDoorSys, Base(), 9, CrLf(written));

  // Missing lines are empty: empty text, numbers 0, flags "N".
  const std::vector<std::string> short_written = LinesOf(R"(COM2:
19200
8
3
38400
Y
Y
Y
Y
Jane Q Public




0
0
--

9

0




0

0
0
0
0

)");
  Session s(kDoorSys);
  EXPECT_EQ(s.RoundTrip(CrLf(First(Base(), 10)), 9), CrLf(short_written));
}

TEST(DoorSysFailureTest, NumbersTooLargeAndAMissingFile) {
  const LineCase too_large[] = {
      {19, "99999", {}, ""},
      {3, "40000", {}, ""},
      {41, "-32769", {}, ""},
      {15, "2147483648", {}, ""},
      {28, "99999999999999999999999", {}, ""},
  };
  ExpectOverflows(kDoorSys, Base(), too_large);
  Session s(kDoorSys);
  ExpectTrapped(s.ReadAsIs(), 53, 30, "no DOOR.SYS");
}

TEST(DoorSysFailureTest, AFailedWriteLeavesTheBoardsFileAsItWas) {
  ExpectFailedWritesLeaveTheFile(kDoorSys, CrLf(Base()));
}

TEST(DoorSysBadInputTest, AnyBytesAreReadOrTrapped) {
  ExpectAnyBytesReadOrTrapped(kDoorSys, {32, 33, 52});
}

}  // namespace
}  // namespace kestrel
