// The PCBoard readers over files built here from the record layouts: PCBOARD.SYS (128 bytes),
// the board's users file (400-byte records), USERS.SYS (258 bytes) and PCBOARD.DAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "display/console/console.h"
#include "door/door.h"
#include "drop_file_run.h"
#include "dropfile/registry.h"
#include "pcboard_board.h"
#include "platform/text.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using namespace std::string_literals;
using testing::TempDir;

using namespace pcboard_files;

// A console front end that keeps what the sysop saw at every forced draw, and when.
class RecordingFrontEnd final : public console::FrontEnd {
 public:
  // Keeps a reference to the clock, which therefore has to outlive the front end.
  explicit RecordingFrontEnd(testing::FakeClock& clock) : clock_(clock) {}
  // Unforced draws are ignored. A forced one is stored with a copy of the whole screen, so later
  // writes to the console cannot change what an earlier frame shows.
  void Render(console::Screen& screen, bool force) override {
    if (force) frames.push_back({clock_.MonotonicMs(), beeps, screen});
  }
  // No key ever arrives, and the descriptor of -1 below gives nothing to wait on.
  std::string ReadKey() override { return {}; }
  int InputFd() const override { return -1; }
  void Beep() override { ++beeps; }
  void Suspend() override {}
  void Resume() override {}

  // The difference between the times of two neighbouring frames tells how long the door paused
  // between those draws.
  struct Frame {
    int64_t ms;
    int beeps;  // so far
    console::Screen screen;
  };
  std::vector<Frame> frames;
  int beeps = 0;

 private:
  testing::FakeClock& clock_;
};

// Holds copies of what the tests look at, because the door, the console and the fakes are
// destroyed when RunDoor returns.
struct Outcome {
  bool ended = false;  // the door ended (DoorExit)
  std::string log;     // PORTER.ERR
  // Filled even when the door ended early, so a test can tell from the fields still empty how far
  // the reader got.
  CallerRecord rec;
  std::vector<RecordingFrontEnd::Frame> frames;
  // The rows are joined without separators, so an untouched screen is 80 * 25 blanks.
  std::string screen;  // the console's rows at the end
  int beeps = 0;
  std::string sent;  // what the caller received
  int64_t slept_ms = 0;
};

// One door run over the board's files: type 1 reads PCBOARD.SYS, type 2 USERS.SYS.
Outcome RunDoor(const Board& board, int16_t type) {
  // Writes the board's files anew on every call, so a test changes the Board first and then runs
  // it. The reader is called directly: OpenDoor and the configuration file play no part.
  board.Write();
  // A test may run one board many times, and a log left by an earlier run would be taken for this
  // one's.
  std::filesystem::remove(board.dir.path() + "/PORTER.ERR");
  testing::FakeClock clock;
  testing::FakeEnvironment env;
  env.vars = board.env;
  platform::SystemFiles files;
  testing::FakeStop stop;
  testing::FakeProcesses processes;
  testing::FakePort port{clock};
  // The console owns the front end; this plain pointer is kept to read the frames and bells, and
  // is valid as long as the console lives.
  auto* front = new RecordingFrontEnd(clock);
  console::Console console{std::unique_ptr<console::FrontEnd>(front)};
  Door door(Services{clock, env, files, console, port, stop, processes},
            ParseCommandLine({"door.cfg"}));
  // Start-up would normally take this path from the configuration, so it has to be set by hand
  // before the reader runs. It is in upper case while the files on disk are in lower case.
  door.caller.DropFilePath = board.Upper(type == 1 ? "PCBOARD.SYS" : "USERS.SYS");

  Outcome out;
  try {
    type == 1 ? testing::ReadAs<DropFileKind::kPcboardSys>(door)
              : testing::ReadAs<DropFileKind::kUsersSys>(door);
  } catch (const DoorExit&) {
    // DoorExit is an expected result here; any other exception leaves the function and fails the
    // test.
    out.ended = true;
  }
  out.log = board.dir.Read("PORTER.ERR");
  out.rec = door.caller;
  out.frames = front->frames;
  for (int row = 1; row <= console::kRows; ++row) out.screen += console.screen().RowText(row);
  out.beeps = front->beeps;
  out.sent = port.output;
  out.slept_ms = clock.slept_ms();
  return out;
}

using testing::LogStart;

// Checks that the log begins with the given error and location and holds exactly one line: the
// first line end must be the last two bytes.
void ExpectTrapped(const Outcome& out, int error, int location, const std::string& what) {
  EXPECT_TRUE(out.ended) << what;
  EXPECT_EQ(out.log.rfind(LogStart(error, location), 0), 0u) << what << ": " << out.log;
  EXPECT_EQ(out.log.find("\r\n"), out.log.size() - 2) << what << ": one line";
}

using testing::Member;
using testing::Show;

// PCBOARD.DAT has no entry, since its cases change the lines of Board::dat directly.
enum class File { kPcbSys, kUser, kUsersSys };

// Puts `bytes` at an offset counted from 0 within one record and names the field that should
// change. Both expectations are given because type 2 takes some fields from USERS.SYS, so a
// changed byte in another file may leave its value alone.
struct FieldCase {
  File file;
  size_t offset;
  std::string bytes;
  Member field;
  std::string type1, type2;  // the field after each reader; "-" when that reader does not run
};

// Patches one record of the board in memory; RunDoor writes it out later. A shorter system file is
// padded to its full length first, and one longer than its record makes Put throw.
void Place(Board& board, File file, size_t offset, const std::string& bytes) {
  switch (file) {
    case File::kPcbSys:
      board.pcb_sys = Record(128, ' ').Put(0, board.pcb_sys).Put(offset, bytes).bytes();
      break;
    case File::kUser:
      // Record numbers count from 1 and the vector from 0, so record 2 is element 1.
      board.users[kCallerRecord - 1].Put(offset, bytes);
      break;
    case File::kUsersSys:
      board.users_sys = Record(258, '\0').Put(0, board.users_sys).Put(offset, bytes).bytes();
      break;
  }
}

// The text must not be longer than the width, because the unsigned subtraction would wrap around.
std::string Blanks(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// The default board already has a usable connect speed and record number, so a case can change one
// field and still get through the whole reader.
TEST(PcboardFieldsTest, EveryFieldIsReadAsTheLayoutSays) {
  using C = CallerRecord;
  using F = File;
  // Two-byte numbers are signed with the low byte first: 4d 03 is 0x034d, or 845. The byte limit
  // is stored in units of 1024, so 00 02 is 512 * 1024 = 524288 and ff ff is -1024. Single bytes
  // are unsigned, so ff is node 255. The s suffix keeps NUL bytes in a literal, which would
  // otherwise end at the first one.
  const FieldCase cases[] = {
      {F::kPcbSys, 8, "S", &C::SysopFlag, "S", "S"},
      {F::kPcbSys, 8, " ", &C::SysopFlag, "", ""},
      {F::kPcbSys, 11, "Y", &C::GraphicsText, "Y", "Y"},
      {F::kPcbSys, 11, "Y", &C::GraphicsMode, "true", "true"},
      {F::kPcbSys, 11, "N", &C::GraphicsText, "N", "N"},
      {F::kPcbSys, 11, "N", &C::GraphicsMode, "false", "false"},
      {F::kPcbSys, 11, "7", &C::GraphicsText, "N", "N"},
      {F::kPcbSys, 11, "7", &C::GraphicsMode, "false", "false"},
      {F::kPcbSys, 11, "y", &C::GraphicsMode, "false", "false"},
      {F::kPcbSys, 12, "C", &C::NodeChatFlag, "C", "C"},
      {F::kPcbSys, 13, " 9600", &C::PortSpeed, "9600", "9600"},
      {F::kPcbSys, 18, "Local", &C::BaudRate, "LOCAL", "LOCAL"},
      // Start-up sets the local mode from BaudRate later; the reader leaves it alone.
      {F::kPcbSys, 18, "Local", &C::LocalMode, "false", "false"},
      {F::kPcbSys, 18, "14400", &C::BaudRate, "14400", "14400"},
      {F::kPcbSys, 23, "\x03\x00"s, &C::UserRecord, "3", "3"},
      {F::kPcbSys, 25, Blanks("  JOHN", 15), &C::FirstName, "JOHN", "JOHN"},
      {F::kPcbSys, 40, Blanks("SECRET", 12), &C::Password, "SECRET", "HUSH"},
      {F::kPcbSys, 52, "\x4d\x03"s, &C::LogonMinute, "845", "845"},
      {F::kPcbSys, 54, "\x25\x00"s, &C::MinutesUsed, "37", "0"},
      {F::kPcbSys, 56, "14:05", &C::LogonTime, "14:05", "14:05"},
      {F::kPcbSys, 61, "\x34\x12"s, &C::TimeLimit, "4660", "4660"},
      {F::kPcbSys, 63, "\x00\x02"s, &C::DownloadByteLimit, "524288", "524288"},
      {F::kPcbSys, 63, "\xff\xff"s, &C::DownloadByteLimit, "-1024", "-1024"},
      {F::kPcbSys, 63, "\xff\x7f"s, &C::DownloadByteLimit, "33553408", "33553408"},
      {F::kPcbSys, 65, "7", &C::Conference, "7", "7"},
      {F::kPcbSys, 80, " SP ", &C::LanguageExt, " SP ", ""},
      {F::kPcbSys, 84, Blanks("  JOHN Q PUBLIC", 25), &C::UserName, "JOHN Q PUBLIC", "MARY MAJOR"},
      {F::kPcbSys, 109, "\x34\x12"s, &C::TimeAllowed, "4660", "4660"},
      {F::kPcbSys, 109, "\x00\x80"s, &C::TimeAllowed, "-32768", "-32768"},
      {F::kPcbSys, 111, "\x00"s, &C::NodeNumber, "0", "0"},
      {F::kPcbSys, 111, "\xff"s, &C::NodeNumber, "255", "255"},
      {F::kPcbSys, 125, "3", &C::ComPort, "3", "3"},
      {F::kPcbSys, 125, "0", &C::ComPort, "0", "0"},
      {F::kPcbSys, 125, "8", &C::ComPort, "8", "8"},
      {F::kPcbSys, 125, " ", &C::ComPort, "0", "0"},

      // The users file: type 2 takes only the three dates; USERS.SYS gives it the rest.
      {F::kUser, 25, Blanks(" Springfield", 24), &C::City, "Springfield", ""},
      {F::kUser, 61, Blanks("555-0100", 13), &C::DataPhone, "555-0100", std::string(14, '\0')},
      {F::kUser, 74, Blanks("555-0199", 13), &C::HomePhone, "555-0199", std::string(14, '\0')},
      {F::kUser, 87, "941221", &C::LastCallDate, "12-21-94", "12-21-94"},
      {F::kUser, 98, "Y", &C::ExpertMode, "Y", "N"},
      {F::kUser, 99, "Z", &C::Protocol, "Z", ""},
      {F::kUser, 101, "941220", &C::LastScanDate, "941220", "941220"},
      {F::kUser, 107, "\xc8"s, &C::SecurityLevel, "200", "0"},
      {F::kUser, 108, "\x34\x12"s, &C::TimesOn, "4660", "0"},
      {F::kUser, 110, "\x17"s, &C::PageLength, "23", "0"},
      {F::kUser, 111, "\xff\xff"s, &C::Uploads, "-1", "0"},
      {F::kUser, 113, "\x01\x01"s, &C::Downloads, "257", "0"},
      {F::kUser, 123, Blanks(" Likes cats", 30), &C::Comment, Blanks(" Likes cats", 30), ""},
      {F::kUser, 185, "991231", &C::ExpirationDate, "991231", "991231"},

      // USERS.SYS: NUL bytes count as blanks, except in the phones.
      {F::kUsersSys, 40, "\0\0JOHN DOE  "s, &C::UserName, "-", "JOHN DOE"},
      {F::kUsersSys, 66, "Shelbyville", &C::City, "-", "Shelbyville"},
      {F::kUsersSys, 91, "PASS ", &C::Password, "-", "PASS"},
      {F::kUsersSys, 104, "555-1234", &C::DataPhone, "-", "555-1234\0\0\0\0\0\0"s},
      {F::kUsersSys, 104, Blanks(" 555-1234", 14), &C::DataPhone, "-", "555-1234"},
      {F::kUsersSys, 118, "555-9876", &C::HomePhone, "-", "555-9876\0\0\0\0\0\0"s},
      {F::kUsersSys, 140, "\x01"s, &C::ExpertMode, "-", "Y"},
      {F::kUsersSys, 140, "Y", &C::ExpertMode, "-", "N"},
      {F::kUsersSys, 141, "Z", &C::Protocol, "-", "Z"},
      {F::kUsersSys, 145, "\x34\x12"s, &C::SecurityLevel, "-", "4660"},
      {F::kUsersSys, 145, "\xff\xff"s, &C::SecurityLevel, "-", "-1"},
      {F::kUsersSys, 147, "\x10\x00"s, &C::TimesOn, "-", "16"},
      {F::kUsersSys, 149, "\xff"s, &C::PageLength, "-", "255"},
      {F::kUsersSys, 150, "\x02\x01"s, &C::Uploads, "-", "258"},
      {F::kUsersSys, 152, "\x03\x80"s, &C::Downloads, "-", "-32765"},
      {F::kUsersSys, 158, "Nice caller", &C::Comment, "-", "Nice caller"},
  };
  for (const FieldCase& c : cases) {
    const std::string expected[] = {c.type1, c.type2};
    for (int16_t type : {1, 2}) {
      // Type 1 does not read USERS.SYS, so changing that file says nothing about it.
      if (expected[type - 1] == "-") continue;
      // A new board for each run keeps one case's bytes out of the next.
      Board board;
      Place(board, c.file, c.offset, c.bytes);
      Outcome out = RunDoor(board, type);
      // Stops at the first run that ended early, since its fields would be half filled and the
      // comparison misleading.
      ASSERT_FALSE(out.ended) << "type " << type << " offset " << c.offset << ": " << out.log;
      EXPECT_EQ(Show(out.rec, c.field), expected[type - 1])
          << "type " << type << ", file " << static_cast<int>(c.file) << ", offset " << c.offset;
    }
  }
}

// The flags are two characters of text and are compared as text. Values such as "-2" or " 1",
// which a numeric test for non-zero would accept, must leave the flag off.
TEST(PcboardFieldsTest, OnlyTheExactTextMinusOneTurnsAFlagOn) {
  struct Flag {
    size_t offset;
    // A pointer to member lets one loop check five different fields: 5 flags, 8 texts and 2 types
    // make 80 runs.
    bool CallerRecord::*field;
  };
  const Flag flags[] = {{0, &CallerRecord::LocalDisplay},
                        {2, &CallerRecord::PrinterOn},
                        {4, &CallerRecord::PageBell},
                        {6, &CallerRecord::CallerAlarm},
                        {9, &CallerRecord::ErrorCorrected}};
  const std::pair<std::string, bool> texts[] = {{"-1", true},  {" 0", false}, {"0 ", false},
                                                {"-2", false}, {"1-", false}, {" 1", false},
                                                {"+1", false}, {"  ", false}};
  for (const Flag& flag : flags) {
    for (const auto& [text, on] : texts) {
      for (int16_t type : {1, 2}) {
        Board board;
        Place(board, File::kPcbSys, flag.offset, text);
        Outcome out = RunDoor(board, type);
        EXPECT_EQ(out.rec.*flag.field, on)
            << "offset " << flag.offset << " \"" << text << "\" type " << type;
      }
    }
  }
}

TEST(PcboardFieldsTest, KeepsTheThreeRawRecordsWhole) {
  Board board;
  // Every byte distinct from its neighbours, so a shifted or partial copy shows.
  Record sys(200, ' ');
  // Since 7 is odd, the values repeat only after 256 steps, so these 200 bytes all differ: i = 36
  // gives 253, and i = 37 gives 260, stored as 4.
  for (size_t i = 0; i < 200; ++i) sys.Put(i, std::string(1, static_cast<char>(i * 7 + 1)));
  // Has to come after the pattern, which would otherwise leave the bytes 162 and 169 at offset 23.
  // Those form a negative record number, and the run would end in the trap.
  sys.Put(18, "2400 ").Int16(23, kCallerRecord);
  board.pcb_sys = sys.bytes();
  for (size_t i = 0; i < 400; ++i) {
    board.users[1].Put(i, std::string(1, static_cast<char>(i * 13 + 5)));
  }
  Record users_sys(258, ' ');
  for (size_t i = 0; i < 258; ++i) users_sys.Put(i, std::string(1, static_cast<char>(i * 3)));
  board.users_sys = users_sys.bytes();

  for (int16_t type : {1, 2}) {
    Outcome out = RunDoor(board, type);
    ASSERT_FALSE(out.ended) << out.log;
    // The file is 200 bytes long here, and the record keeps the first 128.
    EXPECT_EQ(out.rec.PcbSysRecord, board.pcb_sys.substr(0, 128)) << type;
    EXPECT_EQ(out.rec.PcbUserRecord, board.users[1].bytes()) << type;
    // Type 1 has no USERS.SYS, so its copy stays empty.
    EXPECT_EQ(out.rec.UsersSysRecord, type == 2 ? board.users_sys : "") << type;
    EXPECT_EQ(out.rec.DropFileType, type);
    // The path is kept as PCBOARD.DAT spells it, upper case and backslashes included, although the
    // file was found under a lower-case name.
    EXPECT_EQ(out.rec.UsersFilePath, board.Dos("MAIN/USERS"));
  }
}

// Over every kind of drop file: PCBoard's two and no other.
TEST(PcboardRegistryTest, OnlyPcboardSysAndUsersSysArePcboardFiles) {
  // Walks the kinds by number, so a kind numbered after kDoor32Sys is covered only if this bound
  // moves with it.
  for (int16_t k = kNoDropFile; k <= kDoor32Sys; ++k) {
    const auto kind = static_cast<DropFileKind>(k);
    EXPECT_EQ(IsPcboard(kind), kind == kPcboardSys || kind == kUsersSys) << "kind " << k;
  }
}

struct DatCase {
  const char* what;
  DropFileKind type;
  std::string drop_file;  // beside the board's files
  // No value leaves PCBDAT out of the environment, while an empty string sets it to nothing; both
  // must lead to the file beside the drop file.
  std::optional<std::string> pcbdat;
  std::string line29_beside;  // line 29 of the PCBOARD.DAT beside the drop file
  std::string expected;
};

TEST(PcboardDatTest, FindsPcboardDatAndTakesLine29ExactlyAsRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/cnf");
  std::vector<std::string> other(119, "x");
  other[28] = "OVERRIDE";
  dir.Write("cnf/other.dat", Board::DatText(other));
  // The paths are given in upper case while the files below the directory are in lower case, so
  // finding them depends on a lookup that ignores case.
  const std::string up = platform::ToUpper(dir.path());
  const DatCase cases[] = {
      {"type 1 beside the drop file", kPcboardSys, "PCBOARD.SYS", std::nullopt, "BESIDE", "BESIDE"},
      {"type 2 beside the drop file", kUsersSys, "USERS.SYS", std::nullopt, "BESIDE", "BESIDE"},
      {"type 1 with PCBDAT", kPcboardSys, "PCBOARD.SYS", up + "\\CNF\\OTHER.DAT", "BESIDE",
       "OVERRIDE"},
      {"type 2 with PCBDAT", kUsersSys, "USERS.SYS", up + "/CNF/OTHER.DAT", "BESIDE", "OVERRIDE"},
      {"an empty PCBDAT is not set", kPcboardSys, "PCBOARD.SYS", "", "BESIDE", "BESIDE"},
      {"type 1 strips the drop path's blanks", kPcboardSys, "PCBOARD.SYS  ", std::nullopt, "BESIDE",
       "BESIDE"},
      {"line 29 keeps its blanks", kPcboardSys, "PCBOARD.SYS", std::nullopt, "  C:\\PCB\\USERS  ",
       "  C:\\PCB\\USERS  "},
  };
  for (const DatCase& c : cases) {
    std::vector<std::string> beside(130, "y");
    beside[28] = c.line29_beside;
    dir.Write("pcboard.dat", Board::DatText(beside));
    testing::TestDoor t;
    if (c.pcbdat) t.env.vars["PCBDAT"] = *c.pcbdat;
    // ReadPcboardDat is called on its own, so the test fills in the type and path that earlier
    // steps would have left in the record.
    t.door->caller.DropFileType = c.type;
    t.door->caller.DropFilePath = up + "/" + c.drop_file;
    ReadPcboardDat(*t.door);
    EXPECT_EQ(t.door->caller.UsersFilePath, c.expected) << c.what;
  }
}

// Four seconds of the PC clock: 4 x 18 ticks at 18.2 Hz.
bool PausedFourSeconds(int64_t ms) {
  // 72 ticks / 18.2 = 3.956 seconds, which falls between the two bounds; a plain 4000 ms would
  // not.
  return ms > 3900 && ms < 4000;
}

// The message must be on the console before the pause begins, and the error trap comes after it.
// The order is read from the recorded frames, as the final screen could not show it.
TEST(PcboardFailureTest, AMissingPcboardSysIsReportedOnTheConsoleThenTrapped) {
  Board board;
  board.missing = {"pcboard.sys"};
  Outcome out = RunDoor(board, 1);
  ExpectTrapped(out, 53, 50, "missing PCBOARD.SYS");
  // Two frames are indexed below, so the test has to stop here if there are fewer.
  ASSERT_GE(out.frames.size(), 2u);
  const RecordingFrontEnd::Frame& shown = out.frames[0];
  EXPECT_EQ(shown.screen.RowText(19).substr(19, 27), "Error reading System File!!");
  EXPECT_EQ(shown.screen.AttrAt(19, 20), 12);  // bright red on black
  EXPECT_EQ(shown.beeps, 1);
  // The first frame is the message and the second is the next forced draw, so the time between
  // them is the pause.
  EXPECT_TRUE(PausedFourSeconds(out.frames[1].ms - shown.ms)) << out.frames[1].ms - shown.ms;
  // The failure is shown on the console alone; the caller receives nothing.
  EXPECT_EQ(out.sent, "");
}

// The check either returns or ends the door. A directory and a file in a directory that does not
// exist are treated like a missing file: error 53 at location 30. The name door.sys opens
// DOOR.SYS, because letter case is ignored.
TEST(PcboardFailureTest, CheckDropFileReturnsOnlyForAFileThatOpens) {
  TempDir dir;
  dir.Write("DOOR.SYS", "x");
  std::filesystem::create_directory(dir.path() + "/sub");
  const std::pair<std::string, bool> cases[] = {
      {"door.sys", true}, {"NONE.SYS", false}, {"sub", false}, {"none/DOOR.SYS", false}};
  for (const auto& [path, opens] : cases) {
    std::filesystem::remove(dir.path() + "/PORTER.ERR");
    testing::TestDoor t;
    bool ended = false;
    try {
      CheckDropFile(*t.door, path, location::kDoorSys);
    } catch (const DoorExit&) {
      ended = true;
    }
    EXPECT_EQ(ended, !opens) << path;
    EXPECT_EQ(t.keys->beeps, opens ? 0 : 2) << path;  // its own bell and the trap's
    const std::string log = dir.Read("PORTER.ERR");
    // rfind gives 0 when the log begins with the expected text and npos when it does not, so one
    // comparison covers both outcomes.
    EXPECT_EQ(log.rfind(LogStart(53, 30), 0), opens ? std::string::npos : 0u) << path;
  }
}

struct FailureCase {
  const char* what;
  int16_t type;
  // A plain function pointer, so the lambdas in the tables cannot capture anything and change just
  // the board they are given.
  void (*spoil)(Board&);
  int error, location;  // 0: ends without a log line
};

void ExpectOutcome(const FailureCase& c, const Outcome& out) {
  if (c.error != 0) {
    ExpectTrapped(out, c.error, c.location, c.what);
  } else {
    EXPECT_TRUE(out.ended) << c.what;
    EXPECT_EQ(out.log, "") << c.what;
  }
}

TEST(PcboardFailureTest, EachFailureIsTrappedWithTheLocationOfItsStep) {
  const FailureCase cases[] = {
      {"PCBOARD.DAT of 118 lines", 1, [](Board& b) { b.dat.resize(118); }, 62, 60},
      {"PCBOARD.DAT of 118 lines", 2, [](Board& b) { b.dat.resize(118); }, 62, 60},
      {"PCBDAT naming no file", 1, [](Board& b) { b.env["PCBDAT"] = b.Upper("NONE.DAT"); }, 53, 60},
      {"no PCBOARD.DAT", 2, [](Board& b) { b.missing = {"pcboard.dat"}; }, 53, 60},
      {"users file without the record", 1,
       [](Board& b) { b.users.erase(b.users.begin() + 1, b.users.end()); }, 62, 70},
      {"users file without the record", 2,
       [](Board& b) { b.users.erase(b.users.begin() + 1, b.users.end()); }, 62, 100},
      {"no users file", 1, [](Board& b) { b.missing = {"main/users"}; }, 53, 70},
      {"no users file", 2, [](Board& b) { b.missing = {"main/users"}; }, 53, 100},
      {"PCBOARD.SYS of 127 bytes", 1, [](Board& b) { b.pcb_sys.resize(127); }, 62, 50},
      {"no PCBOARD.SYS beside USERS.SYS", 2, [](Board& b) { b.missing = {"pcboard.sys"}; }, 53, 80},
      {"no USERS.SYS", 2, [](Board& b) { b.missing = {"users.sys"}; }, 53, 110},
      {"USERS.SYS of 257 bytes", 2, [](Board& b) { b.users_sys.resize(257); }, 62, 110},
  };
  for (const FailureCase& c : cases) {
    Board board;
    // The board has to be spoiled before RunDoor, which writes the files from it.
    c.spoil(board);
    ExpectOutcome(c, RunDoor(board, c.type));
  }
}

TEST(PcboardFailureTest, AnEmptyConnectSpeedEndsTheDoorSilently) {
  for (int16_t type : {1, 2}) {
    Board board;
    // Five blanks trim to an empty BaudRate, and that ends the run with no trap, message, bell or
    // pause.
    Place(board, File::kPcbSys, 18, "     ");
    Outcome out = RunDoor(board, type);
    EXPECT_TRUE(out.ended) << type;
    EXPECT_EQ(out.log, "") << type;
    EXPECT_EQ(out.screen, std::string(80 * 25, ' ')) << type;
    EXPECT_EQ(out.beeps, 0) << type;
    EXPECT_EQ(out.sent, "") << type;
    EXPECT_EQ(out.slept_ms, 0) << type;
    EXPECT_EQ(out.rec.UsersFilePath, "") << type << ": stops before PCBOARD.DAT";
  }
}

// For type 2 a PCBOARD.SYS that exists but is shorter than 128 bytes does not reach the error
// trap. The reader shows its own message, rings once, pauses and ends, so the log stays empty.
// Type 1 traps the same fault as error 62.
TEST(PcboardFailureTest, AShortPcboardSysForUsersSysSaysSoAndEnds) {
  Board board;
  board.pcb_sys.resize(100);
  Outcome out = RunDoor(board, 2);
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.log, "");
  EXPECT_NE(out.screen.find("Error reading PCBOARD.SYS"), std::string::npos);
  EXPECT_EQ(out.beeps, 1);
  EXPECT_TRUE(PausedFourSeconds(out.slept_ms)) << out.slept_ms;
  EXPECT_EQ(out.sent, "");
  // PCBOARD.SYS is read first, so USERS.SYS was not reached.
  EXPECT_EQ(out.rec.UsersSysRecord, "");
}

// Record numbers below 1 give error 63, and a number past the end of the file gives 62: record
// 32767 would begin at 32766 * 400 = 13106400, while the users file has 1200 bytes. A directory
// gives 75 and an empty path 76. The trailing blank in the last case is kept as part of the name,
// so no such file is found.
TEST(PcboardBadInputTest, BadRecordNumbersAndUsersPathsEndInTheTrap) {
  const FailureCase cases[] = {
      {"record 0", 1, [](Board& b) { Place(b, File::kPcbSys, 23, "\x00\x00"s); }, 63, 70},
      {"record 0", 2, [](Board& b) { Place(b, File::kPcbSys, 23, "\x00\x00"s); }, 63, 100},
      {"record -1", 1, [](Board& b) { Place(b, File::kPcbSys, 23, "\xff\xff"s); }, 63, 70},
      {"record -1", 2, [](Board& b) { Place(b, File::kPcbSys, 23, "\xff\xff"s); }, 63, 100},
      {"record 32767", 1, [](Board& b) { Place(b, File::kPcbSys, 23, "\xff\x7f"s); }, 62, 70},
      {"record 32767", 2, [](Board& b) { Place(b, File::kPcbSys, 23, "\xff\x7f"s); }, 62, 100},
      {"record -32768", 1, [](Board& b) { Place(b, File::kPcbSys, 23, "\x00\x80"s); }, 63, 70},
      {"line 29 naming a directory", 1, [](Board& b) { b.dat[28] = b.Dos("MAIN"); }, 75, 70},
      {"line 29 naming a directory", 2, [](Board& b) { b.dat[28] = b.Dos("MAIN"); }, 75, 100},
      {"line 29 naming nothing", 1, [](Board& b) { b.dat[28] = ""; }, 76, 70},
      {"line 29 naming nothing", 2, [](Board& b) { b.dat[28] = ""; }, 76, 100},
      {"line 29 with a trailing blank", 1, [](Board& b) { b.dat[28] += " "; }, 53, 70},
  };
  for (const FailureCase& c : cases) {
    Board board;
    c.spoil(board);
    ExpectOutcome(c, RunDoor(board, c.type));
  }
}

TEST(PcboardBadInputTest, PcboardSysOfEveryLengthUpTo200Bytes) {
  Board board;
  // 128 + 72 makes 200 bytes; the z bytes past the record must not show up in the result.
  const std::string whole = DefaultPcbSys().bytes() + std::string(72, 'z');
  // Both ends are included, so the empty file is tried as well as the full 200 bytes.
  for (size_t length = 0; length <= whole.size(); ++length) {
    // One board serves all lengths, since RunDoor rewrites the files and deletes the old log on
    // each call.
    board.pcb_sys = whole.substr(0, length);
    for (int16_t type : {1, 2}) {
      Outcome out = RunDoor(board, type);
      const std::string what = "type " + std::to_string(type) + ", " + std::to_string(length);
      if (length >= 128) {
        EXPECT_FALSE(out.ended) << what << ": " << out.log;
        EXPECT_EQ(out.rec.PcbSysRecord, whole.substr(0, 128)) << what;
      } else if (type == 1) {
        // Below 128 bytes the two types part: type 1 goes through the trap at location 50, type 2
        // ends with its own message and no log.
        ExpectTrapped(out, 62, 50, what);
      } else {
        EXPECT_TRUE(out.ended) << what;
        EXPECT_EQ(out.log, "") << what;
        EXPECT_NE(out.screen.find("Error reading PCBOARD.SYS"), std::string::npos) << what;
      }
    }
  }
}

// The generator is passed by reference so that successive calls continue one sequence. Any byte
// value can come out, NUL and line ends included.
std::string RandomBytes(std::mt19937& random, size_t length) {
  std::string bytes(length, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

// Random bytes in every file: the door reads them, ends in the trap at one of the reader's
// locations, or ends with the reader's own words; it never crashes or reads outside a file.
TEST(PcboardBadInputTest, AnyBytesEndInTheTrapOrTheReadersOwnEnd) {
  // The fixed seed gives the same rounds on every run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 random(4242);
  // Indexed by type - 1: the locations at which that type's reader may be trapped.
  const std::set<int> locations[] = {{50, 60, 70}, {60, 80, 100, 110}};
  for (int round = 0; round < 300; ++round) {
    Board board;
    // Mostly whole records, so that the later steps get random bytes too.
    board.pcb_sys = RandomBytes(random, random() % 4 == 0 ? random() % 128 : 128 + random() % 73);
    // Half the time a record number the users file has, so the later steps run too.
    if (board.pcb_sys.size() >= 25 && random() % 2 == 0) {
      // Gives 1, 2 or 3, the records of a full users file. The low byte comes first, so the zero
      // after it keeps the number that small. Both bytes must exist, hence the size check of 25.
      board.pcb_sys[23] = static_cast<char>(1 + random() % 3);
      board.pcb_sys[24] = 0;
    }
    switch (random() % 3) {
      case 0:
        board.dat[28] = RandomBytes(random, random() % 300);
        std::erase(board.dat[28], '\n');
        break;
      case 1:
        // Replaces the whole file by one random string, whose own line ends decide how many lines
        // the reader finds.
        board.dat = {RandomBytes(random, random() % 5000)};
        break;
      default:
        break;
    }
    // 400 bytes at offset 0 overwrite the record completely.
    for (Record& user : board.users) user.Put(0, RandomBytes(random, 400));
    // One round in four cuts the users file to 0, 1 or 2 records, so a record number that was
    // valid may now lie past its end.
    if (random() % 4 == 0) board.users.erase(board.users.begin() + random() % 3, board.users.end());
    // 0 to 299 bytes, which falls on both sides of the 258 that USERS.SYS needs.
    board.users_sys = RandomBytes(random, random() % 300);
    const int16_t type = static_cast<int16_t>(1 + random() % 2);

    Outcome out = RunDoor(board, type);
    const std::string what = "round " + std::to_string(round) + ", type " + std::to_string(type);
    // Random bytes can also make a readable board; such a run has finished normally and there is
    // nothing more to check.
    if (!out.ended) continue;
    // Two endings leave no log: a short PCBOARD.SYS under type 2, and a connect speed that is
    // blank after trimming.
    if (out.log.empty()) {
      const bool short_sys = type == 2 && board.pcb_sys.size() < 128;
      EXPECT_TRUE(short_sys || out.rec.BaudRate.empty()) << what;
      continue;
    }
    EXPECT_EQ(out.log.find("\r\n"), out.log.size() - 2) << what;
    const size_t at = out.log.find(" in Line ");
    // Has to hold before the number is cut out, since the position is used in the next step.
    ASSERT_NE(at, std::string::npos) << what;
    // " in Line " is 9 characters long, so the number starts at at + 9, and stoi stops at the
    // blank after it.
    EXPECT_EQ(locations[type - 1].count(std::stoi(out.log.substr(at + 9))), 1u)
        << what << ": " << out.log;
  }
}

}  // namespace
}  // namespace kestrel
