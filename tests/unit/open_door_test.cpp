#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "door/door.h"
#include "door/pauses.h"
#include "door/start_up.h"
#include "platform/errors.h"
#include "serial/port.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

std::string ScreenText(const console::Screen& s) {
  std::string all;
  for (int row = 1; row <= 25; ++row) all += s.RowText(row) + "\n";
  return all;
}

struct SwitchCase {
  std::vector<std::string> args;
  bool local_mode;  // LOCAL was taken
  bool board_connection;
};

TEST(OpenDoorTest, FindsTheSwitchesOnTheCommandLine) {
  const SwitchCase cases[] = {
      {{"door.cfg", "LOCAL", "FD"}, true, true},
      {{"LOCAL"}, true, false},
      {{"/usr/local/fdoors/door.cfg", "local"}, true, false},
      {{"door.cfg", "local", "/5"}, true, false},
      {{"door.cfg", "local", "*%irq%"}, true, false},
      {{"door.cfg", "FD", "LOCAL", std::string(10000, 'x')}, true, true},
  };
  for (const SwitchCase& c : cases) {
    TempDir dir;
    TestDoor t(c.args);
    OpenDoor(*t.door);
    EXPECT_EQ(t.door->caller.LocalMode, c.local_mode);
    EXPECT_EQ(t.door->command_line.board_connection, c.board_connection);
  }
}

TEST(OpenDoorTest, LocalRunTakesTheLocalDefaults) {
  TempDir dir;
  TestDoor t({"LOCAL"});
  t.door->frame.CarrierEventArmed = false;
  t.door->frame.TimeWatched = false;
  t.clock.Set({2026, 12, 21, 9, 5, 30});
  OpenDoor(*t.door);
  const CallerRecord& rec = t.door->caller;
  EXPECT_EQ(rec.UserName, "SysOp");
  EXPECT_EQ(rec.FirstName, "SysOp");
  EXPECT_EQ(rec.TimeAllowed, 999);
  EXPECT_EQ(rec.TimesOn, 1);
  EXPECT_EQ(rec.BoardName, "Local");
  EXPECT_EQ(rec.SysopName, "");
  EXPECT_EQ(rec.ComPort, 1);
  EXPECT_EQ(rec.NodeNumber, 1);
  EXPECT_EQ(rec.LocalMode, true);
  EXPECT_TRUE(rec.LocalDisplay);
  EXPECT_EQ(rec.LogonTime, "09:05");
  EXPECT_EQ(rec.LogonMinute, 545);
  EXPECT_EQ(rec.LastCallDate, "122126");
  EXPECT_EQ(rec.BaudRate, "LOCAL");
  EXPECT_EQ(rec.PortSpeed, "LOCAL");
  EXPECT_TRUE(rec.AnsiActive);
  EXPECT_TRUE(rec.GraphicsMode);
  EXPECT_EQ(rec.MinutesLeft, 999);
  EXPECT_EQ(t.door->frame.StartMinute, 545);
  EXPECT_EQ(t.door->frame.LastKeyTime, 9 * 3600 + 5 * 60 + 30);
  EXPECT_EQ(t.port.open_count, 0);
  EXPECT_FALSE(t.door->frame.CarrierEventArmed);
  EXPECT_TRUE(t.door->frame.TimeWatched);
}

TEST(OpenDoorTest, ChoosesTheReaderByTheEndOfThePath) {
  const std::pair<std::string, DropFileKind> cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kPcboardSys},
      {"/BBS/USERS.SYS", kUsersSys},
      {"/BBS/NODE1/DOOR.SYS", kDoorSys},
      {"CALLINFO.BBS", kCallinfoBbs},
      {"/BBS/CHAIN.TXT", kChainTxt},
      {"/BBS/DORINFO1.DEF", kDorinfoDef},
      {"/BBS/DORINFO.DEF", kDorinfoDef},
      {"/BBS/DORINFOA.DEF", kDorinfoDef},
      {"/BBS/SFDOORS.DAT", kSfdoorsDat},
      {"/BBS/USERINFO.DAT", kUserinfoDat},
      {"/BBS/GTUSER.BBS", kGtuserBbs},
      {"/BBS/TRIBBS.SYS", kTribbsSys},
      {"/BBS/DOOR32.SYS", kDoor32Sys},
      {"/BBS/door32.sys", kDoor32Sys},
      {"/BBS/EXITINFO.BBS", kNoDropFile},
      {"/BBS/door.sys", kDoorSys},
      {"", kNoDropFile},
  };
  for (const auto& [path, kind] : cases) {
    const DropFileFormat* format = FormatForPath(path);
    EXPECT_EQ(format == nullptr ? kNoDropFile : format->kind, kind) << path;
  }
}

// Writes the configuration file and runs start-up to its end.
struct ConfiguredStart {
  explicit ConfiguredStart(const std::string& config, std::map<std::string, std::string> env = {},
                           std::vector<std::string> args = {"door.cfg"})
      : t(std::move(args)) {
    dir.Write("door.cfg", config);
    t.env.vars = std::move(env);
    try {
      OpenDoor(*t.door);
      returned = true;
    } catch (const DoorExit&) {
    }
  }
  std::string Log() const { return dir.Read("PORTER.ERR"); }

  TempDir dir;
  TestDoor t;
  bool returned = false;
};

TEST(OpenDoorTest, ExpandsTheBoardVariablesInTheDropFilePath) {
  ConfiguredStart s("%pcbdrive%%PCBDIR%\\pcboard.sys %PCBDIR%\r\nMy BBS\r\n Sam \r\nSysop\r\n",
                    {{"PCBDRIVE", "C:"}, {"PCBDIR", "\\Pcb"}});
  // The path keeps its letter case: the exact name is looked up before any other.
  EXPECT_EQ(s.t.door->caller.DropFilePath, "C:\\Pcb\\pcboard.sys %PCBDIR%");
  EXPECT_EQ(s.t.door->caller.BoardName, "My BBS");
  EXPECT_EQ(s.t.door->caller.SysopName, "Sam Sysop");

  ConfiguredStart unset("%PCBDRIVE%/x/%WCNODEID%/PCBOARD.SYS\r\nB\r\nS\r\nL\r\n");
  EXPECT_EQ(unset.t.door->caller.DropFilePath, "/x//PCBOARD.SYS");
}

TEST(OpenDoorTest, DropFileOnTheCommandLineOverridesTheFirstLineAndKeepsItsCase) {
  ConfiguredStart s("/elsewhere/DOOR.SYS\r\nMy BBS\r\nSam\r\nSysop\r\n", {},
                    {"door.cfg", "FD", "DROPFILE=/nowhere/Node7/door32.sys"});
  EXPECT_EQ(s.t.door->caller.DropFilePath, "/nowhere/Node7/door32.sys");
  EXPECT_EQ(s.t.door->caller.BoardName, "My BBS");
  EXPECT_TRUE(s.t.door->command_line.board_connection);
  EXPECT_EQ(s.Log().rfind("Porter: ERROR #  53  in Line 140  ON ", 0), 0u) << s.Log();

  ConfiguredStart unknown("/x/DOOR.SYS\r\nB\r\nS\r\nL\r\n", {},
                          {"door.cfg", "DROPFILE=/bbs/exitinfo.bbs"});
  EXPECT_EQ(unknown.t.door->exit_report.rfind("configuration error: DROPFILE=, \"/bbs/", 0), 0u)
      << unknown.t.door->exit_report;
}

TEST(OpenDoorTest, UnknownDropFileNameShowsTheConfigurationError) {
  ConfiguredStart s("/bbs/node1/exitinfo.bbs\r\nB\r\nS\r\nL\r\n");
  EXPECT_FALSE(s.returned);
  const std::string screen = ScreenText(s.t.screen());
  for (const char* line :
       {"Configuration error!  You must specify the path to one of the following:",
        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, CALLINFO.BBS, USERINFO.DAT,",
        "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(s.t.keys->beeps, 1);
  EXPECT_EQ(s.t.clock.slept_ms(), 2967);  // Delay 3
  EXPECT_EQ(s.Log(), "");
  // Standard error names the configuration and the path it gave.
  EXPECT_EQ(s.t.door->exit_report.rfind("configuration error: line 1 of ", 0), 0u);
  EXPECT_NE(s.t.door->exit_report.find("\"/bbs/node1/exitinfo.bbs\""), std::string::npos);
}

TEST(OpenDoorTest, ShortOrMissingConfigurationFileEndsInTheErrorTrapAtLocationTen) {
  const std::string log = "Porter: ERROR #  62  in Line 10  ON ";
  // The report names the file and the line that is missing.
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1 (the drop file's path) is missing: the file ends after 0"},
      {"/x/DOOR.SYS\r\n", "line 2 (the board's name) is missing: the file ends after 1"},
      {"/x/DOOR.SYS\r\nB\r\nS\r\n",
       "line 4 (the sysop's last name) is missing: the file ends after 3"},
  };
  for (const auto& [config, said] : cases) {
    ConfiguredStart s(config);
    EXPECT_FALSE(s.returned);
    EXPECT_EQ(s.Log().substr(0, log.size()), log) << config;
    EXPECT_EQ(s.t.door->caller.LocalMode, true);
    EXPECT_EQ(s.t.door->exit_report, "error 62 (Input Past End) at 10: door.cfg: " + said);
  }
  TempDir dir;
  TestDoor missing({"nowhere.cfg"});
  EXPECT_THROW(OpenDoor(*missing.door), DoorExit);
  EXPECT_EQ(dir.Read("PORTER.ERR").substr(0, 36), "Porter: ERROR #  53  in Line 10  ON ");
  EXPECT_EQ(missing.door->exit_report,
            "error 53 (File not found) at 10: open nowhere.cfg: No such file or directory");
}

// The console's error screens pause for the sysop who reads them, and for nobody else: a
// caller would only wait before a blank screen.
TEST(OpenDoorTest, AMissingDropFilePausesOnlyForAConsoleSomeoneSees) {
  for (const bool watched : {true, false}) {
    TempDir dir;
    dir.Write("door.cfg", "nowhere/DOOR.SYS\r\nB\r\nJane\r\nDoe\r\n");
    TestDoor t({"door.cfg"}, watched);
    EXPECT_THROW(OpenDoor(*t.door), DoorExit);
    EXPECT_EQ(t.clock.slept_ms(), watched ? DelayMs(4) + DelayMs(2) : 0) << watched;
    EXPECT_EQ(t.door->exit_report, "error 53 (File not found) at 30: nowhere/DOOR.SYS");
    EXPECT_EQ(dir.Read("PORTER.ERR").rfind("Porter: ERROR #  53  in Line 30  ON ", 0), 0u);
  }
}

TEST(OpenDoorTest, NoConfigurationPathShowsTheBanner) {
  TempDir dir;
  TestDoor t(std::vector<std::string>{});
  EXPECT_THROW(OpenDoor(*t.door), DoorExit);
  const console::Screen& s = t.screen();
  EXPECT_EQ(s.RowText(20).substr(19, 41), "No Configuration file has been specified!");
  EXPECT_EQ(s.CharAt(8 + 1, 20 + 1), '#');  // inside the "E" of the banner
  EXPECT_EQ(s.AttrAt(8 + 1, 20 + 1), 207);
  EXPECT_EQ(dir.Read("PORTER.ERR"), "");
  EXPECT_EQ(t.door->exit_report.rfind("no configuration file has been specified", 0), 0u);
}

TEST(OpenDoorTest, GtuserConfigurationGivesPortAndNodeRaisedToOne) {
  const std::tuple<std::string, int16_t, int16_t> cases[] = {
      {"", 1, 1}, {"3\r\n", 3, 1}, {"2\r\n7\r\n", 2, 7}, {"0\r\n-4\r\n", 1, 1}};
  for (const auto& [extra, port, node] : cases) {
    ConfiguredStart s("/bbs/gtuser.bbs\r\nB\r\nS\r\nL\r\n" + extra);
    EXPECT_EQ(s.t.door->caller.ComPort, port) << extra;
    EXPECT_EQ(s.t.door->caller.NodeNumber, node) << extra;
  }
}

// Start-up over a DOOR32.SYS whose first two lines are `type` and `handle`.
struct Door32Start {
  Door32Start(std::vector<std::string> args, const std::string& type, const std::string& handle,
              std::optional<int16_t> open_failure = std::nullopt)
      : t(std::move(args)) {
    dir.Write("door.cfg", "DOOR32.SYS\r\nB\r\nS\r\nL\r\n");
    dir.Write("door32.sys", type + "\r\n" + handle +
                                "\r\n38400\r\nBBS\r\n1\r\nJane\r\nJ\r\n10\r\n60\r\n1\r\n1\r\n");
    t.port.inherited_failure = open_failure;
    try {
      OpenDoor(*t.door);
    } catch (const DoorExit&) {
      ended = true;
    }
  }
  TempDir dir;
  TestDoor t;
  bool ended = false;
};

// A drop file the sysop has to mend is named with the line that is wrong.
TEST(OpenDoorTest, AWrongDoor32LineIsNamedByFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"7",
       "error 5 (Illegal Function Call) at 140: DOOR32.SYS: line 1: comm type 7 names no line "
       "(0 local, 1 serial, 2 telnet)"},
      {"99999", "error 6 (Overflow) at 140: DOOR32.SYS: line 1: number too large for its field"},
  };
  for (const auto& [type, report] : cases) {
    Door32Start s({"door.cfg"}, type, "5");
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.t.door->exit_report, report);
  }
}

TEST(OpenDoorTest, TheCallersLineFromTheCommandLineAndDoor32Sys) {
  using serial::Connection;
  using serial::Telnet;
  const struct {
    std::vector<std::string> args;
    const char* type;
    const char* handle;
    Connection connection;
    int fd;
    bool socket;
    Telnet telnet;
  } cases[] = {
      {{"door.cfg"}, "2", "7", Connection::kInherited, 7, true, Telnet::kDecode},
      {{"door.cfg", "notelnet"}, "2", "7", Connection::kInherited, 7, true, Telnet::kOff},
      {{"door.cfg"}, "1", "5", Connection::kInherited, 5, false, Telnet::kOff},
      // Standard input and output whatever line 1 says: Synchronet's 0, ENiGMA's 2 and -1.
      {{"door.cfg", "FD"}, "0", "0", Connection::kBoard, -1, false, Telnet::kOff},
      {{"door.cfg", "FD"}, "2", "-1", Connection::kBoard, -1, false, Telnet::kOff},
      {{"door.cfg", "FD", "TELNET"}, "0", "0", Connection::kBoard, -1, false, Telnet::kServer},
      {{"door.cfg", "FD", "NOTELNET"}, "0", "0", Connection::kBoard, -1, false, Telnet::kOff},
  };
  for (const auto& c : cases) {
    Door32Start s(c.args, c.type, c.handle);
    const std::string what = std::string(c.type) + " " + c.handle + " " + c.args.back();
    ASSERT_FALSE(s.ended) << what << ": " << s.dir.Read("PORTER.ERR");
    ASSERT_EQ(s.t.port.open_count, 1) << what;
    const serial::LineChoice& line = s.t.port.last_line;
    EXPECT_EQ(line.connection, c.connection) << what;
    EXPECT_EQ(line.fd, c.fd) << what;
    EXPECT_EQ(line.socket, c.socket) << what;
    EXPECT_EQ(line.telnet, c.telnet) << what;
    EXPECT_FALSE(s.t.door->caller.LocalMode) << what;
  }

  Door32Start local({"door.cfg"}, "0", "0");
  EXPECT_FALSE(local.ended);
  EXPECT_TRUE(local.t.door->caller.LocalMode);
  EXPECT_EQ(local.t.port.open_count, 0);
}

TEST(OpenDoorTest, TheCallersLineIsKnownBeforeTheConsoleOrStandardErrorIsUsed) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int same = dup(pair[0]);
  Door32Start door32({"door.cfg"}, "2", std::to_string(pair[0]));
  ASSERT_FALSE(door32.ended);
  EXPECT_TRUE(CallersLineReaches(*door32.t.door, pair[0]));
  EXPECT_TRUE(CallersLineReaches(*door32.t.door, same));  // by what it reaches, not its number
  EXPECT_FALSE(CallersLineReaches(*door32.t.door, pair[1]));

  Door32Start board({"door.cfg", "FD"}, "0", "0");
  EXPECT_TRUE(CallersLineReaches(*board.t.door, 0));
  EXPECT_TRUE(CallersLineReaches(*board.t.door, 1));
  EXPECT_FALSE(CallersLineReaches(*board.t.door, pair[1]));

  TestDoor local({"LOCAL"});
  EXPECT_FALSE(CallersLineReaches(*local.door, 0));
  for (int fd : {pair[0], pair[1], same}) close(fd);
}

TEST(OpenDoorTest, ADoor32DescriptorThatCannotBeUsedEndsInTheTrapAt140) {
  Door32Start s({"door.cfg"}, "2", "9", platform::error::kBadFileNumber);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.dir.Read("PORTER.ERR").rfind("Porter: ERROR #  52  in Line 140  ON ", 0), 0u);
  EXPECT_EQ(s.t.door->exit_report, "error 52 (Bad File Number) at 140: descriptor not open");
}

}  // namespace
}  // namespace kestrel
