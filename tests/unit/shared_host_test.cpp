// On a host shared with other accounts: the write-back writes only the files start-up read
// (a link or another file put at a name during the call gets nothing), and the configured path
// is taken as written before any twin that differs only in letter case.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/start_up.h"
#include "dropfile/registry.h"
#include "pcboard_board.h"
#include "unit/dropfile_text_kit.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using dropfile_test::RealBoardFile;
using testing::DropFileRun;

// What an attacker puts at a name during the call: a link to a file of theirs choosing, or a
// file of their own.
enum class Swap { kLink, kOtherFile };

// Moves the file at `path` aside and puts `swap` in its place; the victim is `victim`.
void SwapIn(const std::string& path, Swap swap, const std::string& victim) {
  fs::rename(path, path + ".moved");
  if (swap == Swap::kLink) {
    fs::create_symlink(victim, path);
  } else {
    fs::copy_file(victim, path);
  }
}

TEST(HeldWriteBack, ALinkOrAnotherFileSwappedInGetsNothingForEachTextFormat) {
  const struct {
    const char* name;
    void (*read)(Door&);
  } formats[] = {
      {"door.sys", testing::ReadAs<DropFileKind::kDoorSys>},
      {"callinfo.bbs", testing::ReadAs<DropFileKind::kCallinfoBbs>},
      {"dorinfo1.def", testing::ReadAs<DropFileKind::kDorinfoDef>},
      {"sfdoors.dat", testing::ReadAs<DropFileKind::kSfdoorsDat>},
      {"userinfo.dat", testing::ReadAs<DropFileKind::kUserinfoDat>},
      {"tribbs.sys", testing::ReadAs<DropFileKind::kTribbsSys>},
  };
  for (const auto& format : formats) {
    for (const Swap swap : {Swap::kLink, Swap::kOtherFile}) {
      const std::string lines(60, '\n');
      DropFileRun run(format.name, lines);
      if (std::string(format.name) == "userinfo.dat") {
        run.dir.Write("door.sys", std::string(52, '\n'));  // read first, beside it
      }
      run.dir.Write("victim", "the victim's own\n");
      ASSERT_TRUE(run.Run(format.read)) << format.name << ": " << run.Log();
      const std::string path = run.dir.path() + "/" + format.name;
      SwapIn(path, swap, run.dir.path() + "/victim");
      EXPECT_TRUE(run.Trapped(run.Run(testing::WriteBack), 75, 0)) << format.name;
      EXPECT_EQ(run.dir.Read("victim"), "the victim's own\n") << format.name;
      EXPECT_EQ(run.dir.Read(std::string(format.name) + ".moved"), lines) << format.name;
    }
  }
}

TEST(HeldWriteBack, ALinkSwappedInForAnyPcboardFileGetsNothing) {
  using namespace pcboard_files;
  for (const int16_t type : {1, 2}) {
    for (const char* swapped : {"pcboard.sys", "main/users", "users.sys"}) {
      if (type == 1 && std::string(swapped) == "users.sys") continue;
      Board board;
      board.Write();
      board.dir.Write("victim", std::string(512, 'v'));
      testing::TestDoor t;
      CallerRecord& rec = t.door->caller;
      rec = CallerRecord{};
      rec.DropFilePath = board.Upper(type == 1 ? "PCBOARD.SYS" : "USERS.SYS");
      ASSERT_NO_THROW(type == 1 ? testing::ReadAs<DropFileKind::kPcboardSys>(*t.door)
                                : testing::ReadAs<DropFileKind::kUsersSys>(*t.door));
      SwapIn(board.dir.path() + "/" + swapped, Swap::kLink, board.dir.path() + "/victim");
      EXPECT_THROW(testing::WriteBack(*t.door), DoorExit) << swapped;
      EXPECT_EQ(board.dir.Read("victim"), std::string(512, 'v')) << type << " " << swapped;
      EXPECT_EQ(board.dir.Read("PORTER.ERR").rfind(testing::LogStart(75, 0), 0), 0u)
          << board.dir.Read("PORTER.ERR");
    }
  }
}

// A link that was there when the door started is the sysop's own set-up: read and written
// through, and kept.
TEST(HeldWriteBack, ALinkThatWasThereAtTheStartIsFollowed) {
  DropFileRun run("elsewhere", RealBoardFile("enigma/s1-sysop-node1/node1/DOOR.SYS"));
  fs::create_symlink(run.dir.path() + "/elsewhere", run.dir.path() + "/door.sys");
  run.rec().DropFilePath = run.dir.path() + "/DOOR.SYS";
  ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kDoorSys>)) << run.Log();
  run.rec().MinutesLeft = 7;
  ASSERT_TRUE(run.Run(testing::WriteBack)) << run.Log();
  EXPECT_TRUE(fs::is_symlink(run.dir.path() + "/door.sys"));
  EXPECT_NE(run.dir.Read("elsewhere").find("\r\n7\r\n"), std::string::npos);
}

// The path as configured comes first; a twin in another letter case is never taken over it.
TEST(ConfiguredPath, AnUpperCaseTwinOfTheFileOrADirectoryIsNotTaken) {
  testing::TempDir dir;
  const std::string board = RealBoardFile("enigma/s1-sysop-node1/node1/DOOR.SYS");
  std::string planted = board;
  planted.replace(planted.find("Jane Q Public"), 13, "Planted Twin!");
  fs::create_directory("node1");
  fs::create_directory("NODE1");
  dir.Write("node1/door.sys", board);
  dir.Write("node1/DOOR.SYS", planted);
  dir.Write("NODE1/door.sys", planted);
  dir.Write("door.cfg", "node1/door.sys\r\nB\r\nS\r\nL\r\n");
  testing::TestDoor t;
  try {
    OpenDoor(*t.door);
  } catch (const DoorExit&) {
    FAIL() << dir.Read("PORTER.ERR");
  }
  EXPECT_EQ(t.door->caller.UserName, "Jane Q Public");
  t.door->caller.MinutesLeft = 9;
  testing::WriteBack(*t.door);
  EXPECT_NE(dir.Read("node1/door.sys"), board) << "the board's own file is written back";
  EXPECT_EQ(dir.Read("node1/DOOR.SYS"), planted);
  EXPECT_EQ(dir.Read("NODE1/door.sys"), planted);
}

TEST(ConfiguredPath, PcboardDatIsTakenInTheDropFilesOwnLetterCase) {
  using namespace pcboard_files;
  Board board;
  board.Write();
  std::vector<std::string> dat = board.dat;
  dat[28] = board.Dos("NOWHERE/USERS");
  board.dir.Write("PCBOARD.DAT", Board::DatText(dat));  // beside the board's pcboard.dat
  testing::TestDoor t;
  t.door->caller = CallerRecord{};
  t.door->caller.DropFilePath = board.dir.path() + "/pcboard.sys";
  ASSERT_NO_THROW(testing::ReadAs<DropFileKind::kPcboardSys>(*t.door))
      << board.dir.Read("PORTER.ERR");
  EXPECT_EQ(t.door->caller.UsersFilePath, board.Dos("MAIN/USERS"));
}

}  // namespace
}  // namespace kestrel
