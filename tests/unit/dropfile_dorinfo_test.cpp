// DORINFOx.DEF read from files built here from its line table and from real boards' files,
// and written back byte for byte in 12 or 13 lines.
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

const Format kDorinfo{"DORINFO1.DEF", testing::ReadAs<DropFileKind::kDorinfoDef>,
                      testing::WriteBack, 40};

// Every line of the format, each text chosen so that a wrong line, width or conversion shows,
// and the values the format fixes.
const LineCase kLines[] = {
    {1, "  Harness BBS  ", kKept, "Harness BBS"},
    {2, "Sys", kKept, "Sys"},
    {3, "Op", kKept, "Op"},
    {4, "COM2", &C::ComPortName, "COM2"},
    {4, "COM2", &C::ComPort, "2"},
    {5, "2400 BAUD,N,8,1", kKept, "2400 BAUD,N,8,1"},
    {5, "2400 BAUD,N,8,1", &C::BaudRate, "2400"},
    {5, "2400 BAUD,N,8,1", &C::PortSpeed, "2400"},
    {6, "0", kKept, "0"},
    {7, "Jane", &C::FirstName, "Jane"},
    {8, "Public", &C::LastName, "Public"},
    {8, "Public", &C::UserName, "Jane Public"},
    {9, "Springfield, IL", &C::City, "Springfield, IL"},
    {10, "1", &C::GraphicsText, "1"},
    {10, "1", &C::GraphicsMode, "true"},
    {11, "100000", &C::SecurityLevel, "100000"},
    {12, "546", &C::TimeAllowed, "546"},
    {13, "-1", kKept, "-1"},
    {0, "", &C::DropFileType, "6"},
    {0, "", &C::NodeNumber, "1"},
    {0, "", &C::LocalDisplay, "true"},
    {0, "", &C::TimesOn, "1"},
    {0, "", &C::LastCallDate, "01-01-80"},
    {0, "", &C::LogonTime, "14:37"},
    {0, "", &C::LogonMinute, "877"},
};

std::vector<std::string> Base() {
  return LinesFrom(kLines, 13);
}

// Base() written back with security level 10 and 17 minutes left.
const std::vector<std::string> kWritten = LinesOf(R"(Harness BBS
Sys
Op
COM2
2400 BAUD,N,8,1
0
Jane
Public
Springfield, IL
1
 10
 17
-1
)");

TEST(DorinfoReadTest, EveryLineFillsItsFieldOrIsKept) {
  ExpectEveryLine(kDorinfo, kLines, 13);
}

TEST(DorinfoReadTest, PortSpeedAndGraphics) {
  const LineCase cases[] = {
      {4, "COM0", &C::BaudRate, "LOCAL"},
      {4, "COM0", &C::PortSpeed, "LOCAL"},
      {4, "COM0", &C::ComPort, "1"},
      {4, "COM4", &C::ComPort, "4"},
      {4, "COM5", &C::ComPort, "1"},
      {4, "COM1:", &C::ComPort, "1"},
      {4, "COM1:", &C::BaudRate, "2400"},
      {4, "", &C::ComPort, "1"},
      // The speed alone, as boards write it today.
      {5, "57600", &C::BaudRate, "57600"},
      {5, "57600", &C::PortSpeed, "57600"},
      {5, "19200 BAUD", &C::BaudRate, "19200"},
      {5, "", &C::BaudRate, ""},
      {10, "0", &C::GraphicsMode, "false"},
      {10, "", &C::GraphicsMode, "true"},
      {10, "2", &C::GraphicsMode, "true"},
      {8, "", &C::UserName, "Jane "},
  };
  ExpectEachCase(kDorinfo, Base(), cases);
}

TEST(DorinfoReadTest, TheNodeIsTheDigitInTheFileName) {
  const std::pair<const char*, const char*> names[] = {
      {"DORINFO4.DEF", "4"}, {"DORINFO9.DEF", "9"}, {"DORINFO0.DEF", "1"},
      {"DORINFO.DEF", "1"},  {"DORINFOA.DEF", "1"}, {"dorinfo7.def", "7"},
  };
  for (const auto& [name, node] : names) {
    Session s(kDorinfo);
    ASSERT_FALSE(s.Read(CrLf(Base()), name).ended) << name;
    EXPECT_EQ(std::to_string(s.rec().NodeNumber), node) << name;
  }
}

TEST(DorinfoWriteTest, ByteForByteIn13Or12Lines) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> read_changes;
    std::vector<std::string> expected;
    size_t lines_read = 13;
    void (*after_read)(CallerRecord&) = nullptr;
  } cases[] = {
      {"13 lines", {}, kWritten},
      {"line 13 empty", {{13, ""}}, First(kWritten, 12)},
      {"12 lines", {}, First(kWritten, 12), 12},
      {"COM0", {{4, "COM0"}}, Changed(kWritten, {{4, "COM0"}})},
      {"local mode over a port",
       {},
       Changed(kWritten, {{4, "COM0"}}),
       13,
       [](CallerRecord& r) { r.LocalMode = true; }},
      {"the speed alone", {{5, "57600"}}, Changed(kWritten, {{5, "57600"}})},
      {"a negative level",
       {},
       Changed(kWritten, {{11, "-5"}}),
       13,
       [](CallerRecord& r) { r.SecurityLevel = -5; }},
  };
  for (const auto& c : cases) {
    Session s(kDorinfo);
    ASSERT_FALSE(s.Read(CrLf(First(Changed(Base(), c.read_changes), c.lines_read))).ended)
        << c.what;
    s.rec().SecurityLevel = 10;
    s.rec().MinutesLeft = 17;
    if (c.after_read) c.after_read(s.rec());
    ASSERT_FALSE(s.Write().ended) << c.what;
    EXPECT_EQ(s.Written(), CrLf(c.expected)) << c.what;
  }
}

TEST(DorinfoWriteTest, RealBoardsFilesComeBackWithTheLevelAndMinutesSigned) {
  const struct {
    const char* file;
    std::map<int, std::string> changed;
  } cases[] = {
      {"enigma/s1-sysop-node1/node1/DORINFO1.DEF", {{11, " 100"}, {12, " 30"}}},
      {"enigma/s2-user-node11-cp437/node11/DORINFOa.DEF", {{11, " 30"}, {12, " 30"}}},
      {"enigma/s3-minimal-node10/node10/DORINFO0.DEF", {{11, " 10"}, {12, " 30"}}},
      {"x84/node3/DORINFO3.DEF", {{11, " 100"}, {12, " 30"}}},
  };
  for (const auto& c : cases) ExpectRealBoardRoundTrip(kDorinfo, c.file, 13, c.changed);
}

TEST(DorinfoWriteTest, BoardsOnLinuxAndShortFiles) {
  ExpectBoardShapes(kDorinfo, Base(), 9, CrLf(Changed(kWritten, {{11, " 100000"}, {12, " 9"}})));

  // Missing lines are empty, numbers 0 with their blank.
  Session s(kDorinfo);
  EXPECT_EQ(s.RoundTrip(CrLf(First(Base(), 3)), 9), CrLf(LinesOf(R"(Harness BBS
Sys
Op







 0
 9
)")));
}

TEST(DorinfoFailureTest, NumbersTooLargeAndAMissingFile) {
  const LineCase too_large[] = {{12, "40000", {}, ""}, {11, "9999999999", {}, ""}};
  ExpectOverflows(kDorinfo, Base(), too_large);
  Session s(kDorinfo);
  ExpectTrapped(s.ReadAsIs(), 53, 40, "no DORINFO1.DEF");
}

TEST(DorinfoFailureTest, AFailedWriteLeavesTheBoardsFileAsItWas) {
  ExpectFailedWritesLeaveTheFile(kDorinfo, CrLf(Base()));
}

TEST(DorinfoBadInputTest, AnyBytesAreReadOrTrapped) {
  ExpectAnyBytesReadOrTrapped(kDorinfo, {12, 13});
}

}  // namespace
}  // namespace kestrel
