// USERINFO.DAT read over the DOOR.SYS beside it, as start-up reads the two, from files built
// here from its line table, and written back byte for byte in 19 lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "dropfile/registry.h"
#include "unit/dropfile_text_kit.h"

namespace kestrel {
namespace {

using namespace dropfile_test;

// What start-up does for this type: DOOR.SYS from the same directory, then USERINFO.DAT.
void ReadAsStartUp(Door& door) {
  const std::string path = door.caller.DropFilePath;
  // "USERINFO.DAT" has 12 characters, so cutting 12 leaves the directory with its slash. The path
  // must therefore end in a name of that length.
  door.caller.DropFilePath = path.substr(0, path.size() - 12) + "DOOR.SYS";
  testing::ReadAs<DropFileKind::kDoorSys>(door);
  // The path has to be put back before the second read. The order matters as well: USERINFO.DAT
  // replaces the name, alias and baud rate from DOOR.SYS, and reading them the other way round
  // would leave the DOOR.SYS values in place.
  door.caller.DropFilePath = path;
  testing::ReadAs<DropFileKind::kUserinfoDat>(door);
}

// "Door Name", "Door Alias" and 9600 are here to be replaced by the other file. The city, security
// level 50, node 2 and COM1 must survive, since USERINFO.DAT has no line for them.
const std::string kDoorSysBeside = CrLf(LinesOf(R"(COM1:
9600
0
2
9600
Y
N
N
N
Door Name
Springfield, IL



50




















Door Alias

N
)"));

const Format kUserinfo{
    "USERINFO.DAT", ReadAsStartUp, testing::WriteBack, 75, {{"DOOR.SYS", kDoorSysBeside}}};

// Every line of the format, each text chosen so that a wrong line, width or conversion shows,
// and what DOOR.SYS gave and this file does not replace.
const LineCase kLines[] = {
    {1, "Jane Q Public", &C::UserName, "Jane Q Public"},
    {2, "14400", &C::BaudRate, "14400"},
    {3, "x3", kKept, "x3"},
    {4, "x4", kKept, "x4"},
    {5, "Y", &C::ErrorCorrected, "true"},
    {6, "21:05:33", kKept, "21:05:33"},
    {6, "21:05:33", &C::LogonTime, "21:05"},
    {6, "21:05:33", &C::LogonMinute, "1265"},
    {7, "x7", kKept, "x7"},
    {8, "120", &C::TimeAllowed, "120"},
    {9, "x9", kKept, "x9"},
    {10, "010", kKept, "10"},
    {11, "-11", kKept, "-11"},
    {12, "x12", kKept, "x12"},
    {13, "13", kKept, "13"},
    {14, "x14", kKept, "x14"},
    {15, "NeonFox", &C::Alias, "NeonFox"},
    {16, "x16", kKept, "x16"},
    {17, "0100000", kKept, "100000"},
    {18, "-18", kKept, "-18"},
    {19, "07/07/90", &C::LastScanDate, "07/07/90"},
    {0, "", &C::DropFileType, "8"},
    {0, "", &C::City, "Springfield, IL"},
    {0, "", &C::SecurityLevel, "50"},
    {0, "", &C::ComPort, "1"},
    {0, "", &C::NodeNumber, "2"},
    {0, "", &C::LocalDisplay, "true"},
};

std::vector<std::string> Base() {
  return LinesFrom(kLines, 19);
}

// Base() written back with 17 minutes left.
const std::vector<std::string> kWritten = LinesOf(R"(Jane Q Public
14400
x3
x4
Y
21:05:33
x7
17
x9
10
-11
x12
13
x14
NeonFox
x16
100000
-18
07/07/90
)");

TEST(UserinfoReadTest, EveryLineFillsItsFieldOrIsKept) {
  ExpectEveryLine(kUserinfo, kLines, 19);
}

TEST(UserinfoReadTest, ErrorCorrectionLogonAndFieldsOverDoorSys) {
  const LineCase cases[] = {
      {5, "N", &C::ErrorCorrected, "false"},
      {5, "y", &C::ErrorCorrected, "false"},
      {6, "", &C::LogonTime, ""},
      {6, "9:05", &C::LogonMinute, "545"},
      {2, "LOCAL", &C::BaudRate, "LOCAL"},
      {15, "", &C::Alias, ""},
  };
  ExpectEachCase(kUserinfo, Base(), cases);
}

TEST(UserinfoWriteTest, ByteForByteAndDoorSysLeftAlone) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> read_changes;
    std::vector<std::string> expected;
  } cases[] = {
      {"19 lines", {}, kWritten},
      {"no error correction", {{5, "N"}}, Changed(kWritten, {{5, "N"}})},
      {"a local caller", {{2, "LOCAL"}}, Changed(kWritten, {{2, "LOCAL"}})},
  };
  for (const auto& c : cases) {
    Session s(kUserinfo);
    ASSERT_FALSE(s.Read(CrLf(Changed(Base(), c.read_changes))).ended) << c.what;
    s.rec().MinutesLeft = 17;
    s.rec().SecurityLevel = 10;
    ASSERT_FALSE(s.Write().ended) << c.what;
    EXPECT_EQ(s.Written(), CrLf(c.expected)) << c.what;
    EXPECT_EQ(s.Get("DOOR.SYS"), kDoorSysBeside) << c.what;
  }
}

TEST(UserinfoWriteTest, BoardsOnLinuxAndShortFiles) {
  ExpectBoardShapes(kUserinfo, Base(), 9, CrLf(Changed(kWritten, {{8, "9"}})));

  // Missing lines are empty, numbers 0.
  Session s(kUserinfo);
  EXPECT_EQ(s.RoundTrip(CrLf(First(Base(), 2)), 9), CrLf(LinesOf(R"(Jane Q Public
14400


N


9

0
0

0



0
0

)")));
}

TEST(UserinfoFailureTest, NumbersTooLargeAndMissingFiles) {
  const LineCase too_large[] = {
      {8, "40000", {}, ""}, {10, "32768", {}, ""}, {17, "3000000000", {}, ""}};
  ExpectOverflows(kUserinfo, Base(), too_large);
  {
    Session s(kUserinfo);
    ExpectTrapped(s.ReadAsIs(), 53, 75, "no USERINFO.DAT");
  }
  Session s(kUserinfo);
  // USERINFO.DAT is present this time, yet the trap is expected at location 30 and not 75, because
  // DOOR.SYS is read first.
  std::filesystem::remove(s.Dir() + "/DOOR.SYS");
  ExpectTrapped(s.Read(CrLf(Base())), 53, 30, "no DOOR.SYS beside");
}

TEST(UserinfoFailureTest, AFailedWriteLeavesTheBoardsFileAsItWas) {
  ExpectFailedWritesLeaveTheFile(kUserinfo, CrLf(Base()));
}

TEST(UserinfoBadInputTest, AnyBytesAreReadOrTrapped) {
  ExpectAnyBytesReadOrTrapped(kUserinfo, {19});
}

}  // namespace
}  // namespace kestrel
