// DOOR32.SYS read from files built here and from real boards' files. The format is never
// written back: after a call the board's file is as the board wrote it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfile/registry.h"
#include "unit/dropfile_text_kit.h"

namespace kestrel {
namespace {

using namespace dropfile_test;

const Format kDoor32Sys{"DOOR32.SYS", testing::ReadAs<DropFileKind::kDoor32Sys>, testing::WriteBack,
                        140};

const LineCase kLines[] = {
    {1, "2", &C::CommType, "2"},
    {2, " 7 ", &C::CommHandle, "7"},
    {3, "38400", &C::BaudRate, "38400"},
    {3, "38400", &C::PortSpeed, "38400"},
    {4, "Harness BBS 0.0.14", &C::BoardName, ""},  // the configuration names the board
    {5, "17", &C::UserRecord, "17"},
    {6, "  Jane Q Public ", &C::UserName, "Jane Q Public"},
    {7, "NeonFox", &C::Alias, "NeonFox"},
    {8, "110", &C::SecurityLevel, "110"},
    {9, "546", &C::TimeAllowed, "546"},
    {10, "1", &C::GraphicsMode, "true"},
    {11, "3", &C::NodeNumber, "3"},
    {0, "", &C::DropFileType, "11"},
    {0, "", &C::ComPort, "1"},
    {0, "", &C::LocalDisplay, "true"},
    {0, "", &C::LogonTime, "14:37"},
    {0, "", &C::LogonMinute, "877"},
    {0, "", &C::TimesOn, "1"},
    {0, "", &C::AnsiActive, "false"},  // the detection decides
};

TEST(Door32ReadTest, EveryLine) {
  ExpectEveryLine(kDoor32Sys, kLines, 11);
}

TEST(Door32ReadTest, TheLinesWithTheirOwnRules) {
  const std::vector<std::string> base = LinesFrom(kLines, 11);
  const LineCase cases[] = {
      {6, "", &C::UserName, "NeonFox"},     {6, "   ", &C::UserName, "NeonFox"},
      {10, "0", &C::GraphicsMode, "false"}, {10, "2", &C::GraphicsMode, "true"},
      {10, "4", &C::GraphicsMode, "true"},  {10, "", &C::GraphicsMode, "false"},
      {1, "0", &C::BaudRate, "LOCAL"},      {1, "", &C::BaudRate, "LOCAL"},
      {1, "1", &C::BaudRate, "38400"},      {1, "1", &C::CommType, "1"},
      {2, "-1", &C::CommHandle, "-1"},
  };
  ExpectEachCase(kDoor32Sys, base, cases);
}

TEST(Door32ReadTest, MissingLinesReadAsEmpty) {
  Session s(kDoor32Sys);
  const Outcome out = s.Read(Joined(First(LinesFrom(kLines, 11), 7), "\n"));
  ASSERT_FALSE(out.ended) << out.log;
  EXPECT_EQ(s.rec().UserName, "Jane Q Public");
  EXPECT_EQ(s.rec().SecurityLevel, 0);
  EXPECT_EQ(s.rec().TimeAllowed, 0);
  EXPECT_FALSE(s.rec().GraphicsMode);

  Session empty(kDoor32Sys);
  ASSERT_FALSE(empty.Read("").ended);
  EXPECT_EQ(empty.rec().BaudRate, "LOCAL");  // comm type 0
}

TEST(Door32ReadTest, RealBoardsFilesAreReadAndLeftByteForByte) {
  struct Real {
    const char* file;
    const char* name;
    int16_t comm_type;
    int32_t handle;
    int16_t node;
  };
  const Real boards[] = {
      {"enigma/s1-sysop-node1/node1/door32.sys", "Jane Q Public", 2, -1, 1},
      {"enigma/s2-user-node11-cp437/node11/door32.sys", "J\x81rgen M\x81ller", 2, -1, 11},
      {"x84/node3/DOOR32.SYS", "NeonFox NeonFox", 0, 0, 3},
  };
  for (const Real& board : boards) {
    const std::string original = RealBoardFile(board.file);
    Session s(kDoor32Sys, {"door.cfg", "FD"});  // as the recipes start the door
    const std::string disk_name = std::filesystem::path(board.file).filename().string();
    const Outcome read = s.Read(original, disk_name);
    ASSERT_FALSE(read.ended) << board.file << ": " << read.log;
    EXPECT_EQ(s.rec().CommType, board.comm_type) << board.file;
    EXPECT_EQ(s.rec().CommHandle, board.handle) << board.file;
    EXPECT_EQ(s.rec().NodeNumber, board.node) << board.file;
    EXPECT_EQ(s.rec().UserName.substr(0, 4), std::string(board.name).substr(0, 4)) << board.file;
    s.rec().MinutesLeft = 3;
    EXPECT_FALSE(s.Write().ended) << board.file;
    EXPECT_EQ(s.Written(), original) << board.file;
  }
}

TEST(Door32BadInputTest, ACommTypeThatNamesNoLineIsAClearErrorUnlessTheBoardConnectionIsUsed) {
  for (const char* type : {"3", "-1", "9"}) {
    std::vector<std::string> lines = LinesFrom(kLines, 11);
    lines[0] = type;
    Session s(kDoor32Sys);
    ExpectTrapped(s.Read(CrLf(lines)), 5, 140, type);

    Session fd(kDoor32Sys, {"door.cfg", "FD"});
    EXPECT_FALSE(fd.Read(CrLf(lines)).ended) << type;
  }
}

TEST(Door32BadInputTest, NumbersTooLargeAndAnyBytes) {
  const std::vector<std::string> base = LinesFrom(kLines, 11);
  const LineCase overflows[] = {
      {2, "2147483648", &C::CommHandle, ""},    {5, "32768", &C::UserRecord, ""},
      {8, "2147483648", &C::SecurityLevel, ""}, {9, "32768", &C::TimeAllowed, ""},
      {11, "99999", &C::NodeNumber, ""},
  };
  ExpectOverflows(kDoor32Sys, base, overflows);

  std::mt19937 random(140);
  for (int round = 0; round < 150; ++round) {
    const std::string bytes =
        round % 2 == 0 ? RandomBytes(random, random() % 3000, "")
                       : RandomBytes(random, random() % 1500, "0123456789999999-. \r\n\n\n\n");
    Session s(kDoor32Sys, round % 4 < 2 ? std::vector<std::string>{"door.cfg", "FD"}
                                        : std::vector<std::string>{"door.cfg"});
    const Outcome read = s.Read(bytes);
    if (read.ended) {
      EXPECT_TRUE(read.log.rfind(LogStart(5, 140), 0) == 0 ||
                  read.log.rfind(LogStart(6, 140), 0) == 0)
          << round << ": " << read.log;
      continue;
    }
    EXPECT_FALSE(s.Write().ended) << round;
    EXPECT_EQ(s.Written(), bytes) << round;
  }
}

}  // namespace
}  // namespace kestrel
