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

// A link at the drop file's name, in a directory others may write (a shared nodes directory):
// followed, as the kernel's protected links are, only when it is the door's user's or the
// owner's of that directory; another user's link to a file of the door's user gets nothing.
TEST(HeldWriteBack, ALinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  constexpr uid_t kUs = 0;
  constexpr uid_t kOther = 65534;
  const struct {
    const char* what;
    uid_t link;                    // the owner of the link at the name
    uid_t directory;               // the owner of the directory it is in
    bool then_another_users_link;  // the link leads to a link of another user's elsewhere
    bool followed;
  } cases[] = {
      {"the door's user's", kUs, kUs, false, true},
      {"the directory owner's", kOther, kOther, false, true},
      {"the door's user's in another user's directory", kUs, kOther, false, true},
      {"another user's", kOther, kUs, false, false},
      {"the door's user's, to another user's", kUs, kUs, true, false},
  };
  const std::string board = RealBoardFile("enigma/s1-sysop-node1/node1/DOOR.SYS");
  for (const auto& c : cases) {
    DropFileRun run("own.sys", board);  // a file of the door's user
    const std::string dir = run.dir.path();
    fs::create_directory(dir + "/nodes");
    fs::create_directory(dir + "/other");
    ASSERT_EQ(chown((dir + "/nodes").c_str(), c.directory, c.directory), 0);
    std::string to = dir + "/own.sys";
    if (c.then_another_users_link) {
      fs::create_symlink(to, dir + "/other/door.sys");
      ASSERT_EQ(lchown((dir + "/other/door.sys").c_str(), kOther, kOther), 0);
      to = dir + "/other/door.sys";
    }
    fs::create_symlink(to, dir + "/nodes/door.sys");
    ASSERT_EQ(lchown((dir + "/nodes/door.sys").c_str(), c.link, c.link), 0);
    run.rec().DropFilePath = dir + "/nodes/DOOR.SYS";
    if (c.followed) {
      ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kDoorSys>)) << c.what << run.Log();
      run.rec().MinutesLeft = 7;
      ASSERT_TRUE(run.Run(testing::WriteBack)) << c.what << run.Log();
      EXPECT_NE(run.dir.Read("own.sys").find("\r\n7\r\n"), std::string::npos) << c.what;
    } else {
      EXPECT_TRUE(run.Trapped(run.Run(testing::ReadAs<DropFileKind::kDoorSys>), 75, 30)) << c.what;
      EXPECT_EQ(run.dir.Read("own.sys"), board) << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/nodes/door.sys")) << c.what;
  }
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
