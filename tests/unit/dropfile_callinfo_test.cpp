// CALLINFO.BBS read from files built here from its line table and from a real board's file,
// and written back byte for byte, always in 36 lines.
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

const Format kCallinfo{"CALLINFO.BBS", testing::ReadAs<DropFileKind::kCallinfoBbs>,
                       testing::WriteBack, 20};

// Every line of the format, each text chosen so that a wrong line, width or conversion shows.
const LineCase kLines[] = {
    {1, "NeonFox", &C::UserName, "NeonFox"},
    {2, "2", &C::BaudRate, "1200"},
    {3, "Springfield, IL", &C::City, "Springfield, IL"},
    {4, "100000", &C::SecurityLevel, "100000"},
    {5, "256", &C::TimeAllowed, "256"},
    {6, "COLOR", &C::GraphicsText, "COLOR"},
    {6, "COLOR", &C::GraphicsMode, "true"},
    {7, "SECRET", &C::Password, "SECRET"},
    {8, "42", &C::UserRecord, "42"},
    {9, "600", &C::MinutesUsed, "600"},
    {10, "01:23", kKept, "01:23"},
    {11, "21:05 01/02/90", kKept, "21:05 01/02/90"},
    {11, "21:05 01/02/90", &C::LogonTime, "21:05"},
    {11, "21:05 01/02/90", &C::LogonMinute, "1265"},
    {12, "ABCDEFGH", kKept, "ABCDEFGH"},
    {13, "3", &C::FilesToday, "3"},
    {14, "9999", &C::DownloadKLimit, "9999"},
    {15, "150", &C::DownloadKToday, "150"},
    {16, "0099999", kKept, "99999"},
    {17, "555-0100", &C::HomePhone, "555-0100"},
    {18, "01/01/90 02:34", kKept, "01/01/90 02:34"},
    {18, "01/01/90 02:34", &C::LastCallDate, "01-01-90"},
    {19, "NOVICE", &C::ExpertMode, "NOVICE"},
    {20, "X", &C::Protocol, "X"},
    {21, "01/01/90", &C::LastScanDate, "01/01/90"},
    {22, "1234", &C::TimesOn, "1234"},
    {23, "25", &C::PageLength, "25"},
    {24, "0", kKept, "0"},
    {25, "70000", &C::Uploads, "70000"},
    {26, "80000", &C::Downloads, "80000"},
    {27, "8", kKept, "8"},
    {28, "REMOTE", kKept, "REMOTE"},
    {29, "COM2", &C::ComPortName, "COM2"},
    {29, "COM2", &C::ComPort, "2"},
    {30, "07/04/71", &C::Birthdate, "07/04/71"},
    {31, "38400", &C::PortSpeed, "38400"},
    {32, "FALSE", kKept, "FALSE"},
    {33, "MNP/V42bis", kKept, "MNP/V42bis"},
    {33, "MNP/V42bis", &C::ErrorCorrected, "true"},
    {34, "01/02/94 01:20", kKept, "01/02/94 01:20"},
    {35, "7", &C::NodeNumber, "7"},
    {36, "0", kKept, "0"},
    {0, "", &C::DropFileType, "4"},
    {0, "", &C::LocalDisplay, "true"},
};

std::vector<std::string> Base() {
  return LinesFrom(kLines, 36);
}

// Base() written back with security level 10, 17 minutes left and 33 used.
const std::vector<std::string> kWritten = LinesOf(R"(NeonFox
2
Springfield, IL
10
17
COLOR
SECRET
42
33
01:23
21:05 01/02/90
ABCDEFGH
3
9999
150
99999
555-0100
01/01/90 02:34
NOVICE
X
01/01/90
1234
25
0
70000
80000
8
REMOTE
COM2
07/04/71
38400
FALSE
MNP/V42bis
01/02/94 01:20
7
0
)");

TEST(CallinfoReadTest, EveryLineFillsItsFieldOrIsKept) {
  ExpectEveryLine(kCallinfo, kLines, 36);
}

TEST(CallinfoReadTest, SpeedCodesPortLocalErrorCorrectionAndNode) {
  const LineCase cases[] = {
      {2, "0", &C::BaudRate, "2400"},
      {2, "1", &C::BaudRate, "300"},
      {2, "3", &C::BaudRate, "9600"},
      {2, "4", &C::BaudRate, "19200"},
      {2, "5", &C::BaudRate, "LOCAL"},
      {2, "6", &C::BaudRate, "6"},
      {2, "57600", &C::BaudRate, "57600"},
      {2, "", &C::BaudRate, ""},
      {28, "local", &C::BaudRate, "LOCAL"},
      {28, "LOCALE", &C::BaudRate, "1200"},
      // Both forms name a port here, unlike in DOOR.SYS.
      {29, "COM1", &C::ComPort, "1"},
      {29, "COM1", &C::BaudRate, "1200"},
      {29, "COM1:", &C::ComPort, "1"},
      {29, "COM4:", &C::ComPort, "4"},
      {29, "COM0", &C::ComPort, "0"},
      {29, "COM0", &C::BaudRate, "LOCAL"},
      {29, "COM5", &C::BaudRate, "LOCAL"},
      {29, "", &C::BaudRate, "LOCAL"},
      {31, "", &C::PortSpeed, ""},
      {33, "MNP", &C::ErrorCorrected, "true"},
      {33, "mnp", &C::ErrorCorrected, "false"},
      {33, "V42bis", &C::ErrorCorrected, "false"},
      {35, "", &C::NodeNumber, "1"},
      {35, "0", &C::NodeNumber, "1"},
      {35, "-3", &C::NodeNumber, "1"},
      {35, "12", &C::NodeNumber, "12"},
      {6, "color", &C::GraphicsMode, "false"},
      {11, "9:05 01/02/90", &C::LogonTime, "9:05"},
      {18, "1/2/1990", &C::LastCallDate, "1-2-1990"},
  };
  ExpectEachCase(kCallinfo, Base(), cases);
}

TEST(CallinfoWriteTest, ByteForByteWithTheSpeedCodes) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> read_changes;
    std::vector<std::string> expected;
    size_t lines_read = 36;
  } cases[] = {
      {"code 2", {}, kWritten},
      {"code 0", {{2, "0"}}, Changed(kWritten, {{2, "0"}})},
      {"code 5", {{2, "5"}}, Changed(kWritten, {{2, "5"}})},
      {"code 6 as read", {{2, "6"}}, Changed(kWritten, {{2, "6"}})},
      {"a speed without a code", {{2, "57600"}}, Changed(kWritten, {{2, "57600"}})},
      {"a speed with a code", {{2, "19200"}}, Changed(kWritten, {{2, "4"}})},
      {"local by the port", {{29, "COM0"}}, Changed(kWritten, {{2, "5"}, {29, "COM0"}})},
      {"local by line 28", {{28, "Local"}}, Changed(kWritten, {{2, "5"}, {28, "Local"}})},
      {"35 lines", {}, Changed(kWritten, {{36, ""}}), 35},
      {"node 0", {{35, "0"}}, Changed(kWritten, {{35, "1"}})},
  };
  for (const auto& c : cases) {
    Session s(kCallinfo);
    ASSERT_FALSE(s.Read(CrLf(First(Changed(Base(), c.read_changes), c.lines_read))).ended)
        << c.what;
    s.rec().SecurityLevel = 10;
    s.rec().MinutesLeft = 17;
    s.rec().MinutesUsed = 33;
    ASSERT_FALSE(s.Write().ended) << c.what;
    EXPECT_EQ(s.Written(), CrLf(c.expected)) << c.what;
  }
}

TEST(CallinfoWriteTest, ARealBoardsFileOf35LinesComesBackIn36) {
  ExpectRealBoardRoundTrip(kCallinfo, "x84/node3/CALLINFO.BBS", 36, {{5, "30"}});
}

TEST(CallinfoWriteTest, BoardsOnLinuxAndShortFiles) {
  ExpectBoardShapes(kCallinfo, Base(), 9,
                    CrLf(Changed(kWritten, {{4, "100000"}, {5, "9"}, {9, "600"}})));

  // Missing lines are empty, numbers 0; the node is 1 and the missing port makes it local.
  const std::vector<std::string> short_written = LinesOf(R"(NeonFox
5
Springfield, IL
100000
9
COLOR
SECRET
42
600



0
0
0
0





0
0

0
0








1

)");
  Session s(kCallinfo);
  EXPECT_EQ(s.RoundTrip(CrLf(First(Base(), 9)), 9), CrLf(short_written));
}

TEST(CallinfoFailureTest, NumbersTooLargeAndAMissingFile) {
  const LineCase too_large[] = {
      {5, "40000", {}, ""},
      {16, "3000000000", {}, ""},
      {35, "99999", {}, ""},
      {4, "-2147483649", {}, ""},
  };
  ExpectOverflows(kCallinfo, Base(), too_large);
  Session s(kCallinfo);
  ExpectTrapped(s.ReadAsIs(), 53, 20, "no CALLINFO.BBS");
}

TEST(CallinfoFailureTest, AFailedWriteLeavesTheBoardsFileAsItWas) {
  ExpectFailedWritesLeaveTheFile(kCallinfo, CrLf(Base()));
}

TEST(CallinfoBadInputTest, AnyBytesAreReadOrTrapped) {
  ExpectAnyBytesReadOrTrapped(kCallinfo, {36});
}

}  // namespace
}  // namespace kestrel
