#include <gtest/gtest.h>

#include <random>

#include "door/line_input.h"
#include "door/pauses.h"
#include "door/wait.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TestDoor;

std::string Key(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}
const std::string kUp = Key(0x48), kDown = Key(0x50), kLeft = Key(0x4B), kRight = Key(0x4D);
const std::string kAltN = Key(0x31), kAltX = Key(0x2D), kF8 = Key(0x42), kF9 = Key(0x43);
const std::string kHome = Key(0x47), kF3 = Key(0x3D);

// A door waiting at a prompt, with time to spare.
struct InputDoor : TestDoor {
  explicit InputDoor(bool watched = true, std::vector<std::string> args = {"door.cfg"})
      : TestDoor(std::move(args), watched) {
    door->caller.TimeAllowed = 60;
    door->caller.MinutesLeft = 60;
    door->frame.StartMinute = 600;
    door->caller.LogonMinute = 600;
  }
  void Remote(std::string_view bytes) {
    for (char c : bytes) port.input.push_back(static_cast<unsigned char>(c));
  }
  void Local(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) this->keys->keys.push_back(k);
  }
  // "-1" stands for a time-out.
  std::string Run(const InputOptions& o) { return GetInput(*door, o).value_or("-1"); }
};

const InputOptions kYesNo{.max_length = 1,
                          .timeout = 30,
                          .echo_fore = 2,
                          .return_when_full = true,
                          .prompt = "Do You Want To See The ANSI Of The Month?",
                          .prompt_fore = 2};
// One pass of the wait that neither listens nor sleeps: the question and the port's refresh.
void WatchOnce(Door& door) {
  WaitPass(door, {.listen = Listen::kNothing, .sleep = false});
}

const InputOptions kLine{.max_length = 0, .timeout = 0, .echo_fore = 10, .return_when_full = true};

struct ScriptCase {
  const char* name;
  InputOptions options;
  std::string remote;
  std::vector<std::string> local;
  std::string answer;
};

TEST(GetInputTest, KeyScriptsAndTheirAnswers) {
  const ScriptCase cases[] = {
      {"one key ends a yes/no question", kYesNo, "yes\r", {}, "y"},
      {"Enter alone gives an empty answer", kYesNo, "\r", {}, ""},
      {"the sysop answers too", kYesNo, "", {"N"}, "N"},
      {"sysop and caller in one pass: the sysop's key is taken", kYesNo, "r", {"s"}, "s"},
      {"no key for 30 seconds", kYesNo, "", {}, "-1"},
      {"keys do not restart the time-out",
       {.max_length = 5, .timeout = 30, .return_when_full = true},
       "ab",
       {},
       "-1"},
      {"backspace on an empty answer changes nothing", kLine, "\b\bab\r", {}, "ab"},
      {"backspace from the caller", kLine, "abc\b\r", {}, "ab"},
      {"backspace from the sysop", kLine, "", {"a", "b", "\b", "\r"}, "a"},
      {"a backspace in the same pass drops the other side's key", kLine, "ab\r", {"\b"}, "b"},
      {"DEL from the caller erases like backspace",
       kLine,
       "abc\x7f\x7f"
       "d\r",
       {},
       "ad"},
      {"128 and above are not characters",
       kLine,
       "a\x80\xff"
       "b\r",
       {},
       "ab"},
      {"a line feed and other controls are ignored",
       kLine,
       "a\n\x01\x1b"
       "b\r",
       {},
       "ab"},
      {"a full answer refuses more with a bell",
       {.max_length = 2, .return_when_full = false},
       "abc\r",
       {},
       "ab"},
      {"ESC outside chat does nothing", kLine, "", {"\x1b", "x", "\r"}, "x"},
      {"an 80-character word is not wrapped",
       kLine,
       std::string(85, 'w') + "\r",
       {},
       std::string(85, 'w')},
      {"extended keys are not typed", kLine, "", {kHome, kLeft, "z", "\r"}, "z"},
  };
  for (const ScriptCase& c : cases) {
    InputDoor t;
    t.Remote(c.remote);
    for (const std::string& k : c.local) t.keys->keys.push_back(k);
    EXPECT_EQ(t.Run(c.options), c.answer) << c.name;
  }
}

TEST(GetInputTest, TimeOutCountsFromTheStartOfTheCall) {
  InputDoor t;
  EXPECT_EQ(GetInput(*t.door, kYesNo), std::nullopt);
  EXPECT_GE(t.clock.slept_ms(), 31000);
  EXPECT_LT(t.clock.slept_ms(), 32100);
}

TEST(GetInputTest, EchoesThePromptAndTheKeyAndEndsTheLine) {
  InputDoor t;
  t.door->out.cursor.CursorRow = 5;
  t.Remote("y");
  GetInput(*t.door, kYesNo);
  const std::string sent = t.TakeSent();
  EXPECT_NE(sent.find("\x1b[5;1f\x1b[0;32;40mDo You Want To See The ANSI Of The Month?"),
            std::string::npos);
  EXPECT_NE(sent.find("\x1b[5;42f\x1b[0;32;40my\x1b[0m"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
  EXPECT_EQ(t.door->out.cursor.CursorRow, 6);
}

TEST(GetInputTest, WrapsTheLastWordAtColumnEighty) {
  InputDoor t;
  t.Remote(std::string(74, 'a') + " wxyz" + "\r");
  EXPECT_EQ(GetInput(*t.door, kLine), std::string(74, 'a') + " wxyz");
  EXPECT_EQ(t.screen().RowText(1), std::string(74, 'a') + std::string(6, ' '));
  EXPECT_EQ(t.screen().RowText(2).substr(0, 5), "wxyz ");
  EXPECT_EQ(t.door->out.cursor.CursorRow, 3);  // the answer's own line end after the wrap
}

// A word as long as the line breaks at column 80; an answer without a limit keeps no more
// lines than the screen shows, however long the caller types (chat).
TEST(GetInputTest, AnEndlessWordWrapsAndAnEndlessAnswerKeepsOnlyAScreenful) {
  InputDoor t;
  t.Remote(std::string(85, 'w') + "\r");
  EXPECT_EQ(GetInput(*t.door, kLine), std::string(85, 'w'));
  EXPECT_EQ(t.screen().RowText(1), std::string(79, 'w') + " ");  // as a wrapped word leaves it
  EXPECT_EQ(t.screen().RowText(2).substr(0, 7), "wwwwww ");

  for (const std::string word : {"w", "ab "}) {
    InputDoor flood;
    std::string typed;
    while (typed.size() < 40 * 80) typed += word;
    flood.Remote(typed + "x\r");
    const std::string answer = GetInput(*flood.door, kLine).value_or("-1");
    EXPECT_LE(answer.size(), 24u * 80) << word;
    EXPECT_EQ(answer.substr(answer.size() - 2 * word.size() - 1),
              typed.substr(typed.size() - 2 * word.size()) + "x")
        << word;
    EXPECT_EQ(flood.door->out.cursor.CursorRow, 23) << word;
  }
}

TEST(GetInputTest, BackspaceAtTheStartOfAWrappedLineTakesThePreviousLineBack) {
  InputDoor t;
  // "wxyz" moves to the next line; five backspaces erase it and go back to the first line.
  t.Remote(std::string(74, 'a') + " wxyz" + "\b\b\b\b" + "\b" + "b\r");
  EXPECT_EQ(GetInput(*t.door, kLine), std::string(74, 'a') + "b");
  EXPECT_EQ(t.door->out.cursor.CursorRow, 2);
}

TEST(GetInputTest, SysopKeysChangeTimeLevelAndToggles) {
  InputDoor t;
  t.door->caller.SecurityLevel = 0;
  t.Local({kUp, kUp, kUp, kDown, kLeft, kF3, "\r"});
  GetInput(*t.door, kLine);
  EXPECT_EQ(t.door->caller.TimeAdjust, -10);
  EXPECT_EQ(t.door->caller.SecurityLevel, -1);
  EXPECT_TRUE(t.door->caller.PrinterOn);
  EXPECT_EQ(t.door->frame.StatusHelpShown, true);
  EXPECT_EQ(t.door->caller.MinutesLeft, 70);
  EXPECT_EQ(t.screen().RowText(25).substr(2, 11), "F3=Print[Y]");
}

TEST(GetInputTest, AltNAndAltXOnlyForPcboard) {
  const std::pair<DropFileKind, std::string> cases[] = {
      {kDoorSys, ""}, {kPcboardSys, "N"}, {kUsersSys, "N"}};
  for (const auto& [kind, flag] : cases) {
    InputDoor t;
    t.door->caller.DropFileType = kind;
    t.Local({kAltN, "\r"});
    GetInput(*t.door, kLine);
    EXPECT_EQ(t.door->caller.SysopFlag, flag) << kind;
  }
  InputDoor t;
  t.door->caller.DropFileType = kPcboardSys;
  t.door->caller.SysopFlag = "X";
  t.Local({kAltX, "\r"});
  GetInput(*t.door, kLine);
  EXPECT_EQ(t.door->caller.SysopFlag, " ");
}

TEST(GetInputTest, EscapeEndsTheInputInsideChat) {
  InputDoor t;
  t.door->frame.ChatActive = true;
  t.Remote("hi");
  t.Local({"\x1b"});
  EXPECT_EQ(GetInput(*t.door, kLine), "\x1b");
}

TEST(GetInputTest, F9TurnsTheLocalDisplayOffAndOn) {
  InputDoor t;
  t.console.PutCell(3, 3, 'x', 0x07);
  t.Local({kF9});
  t.Remote("ab\r");
  GetInput(*t.door, kLine);
  EXPECT_EQ(t.door->caller.LocalDisplay, false);
  EXPECT_EQ(t.screen().CharAt(3, 3), ' ');
  EXPECT_EQ(t.screen().RowText(1), std::string(80, ' '));  // nothing drawn while off
  t.Local({kF9, "\r"});
  GetInput(*t.door, kLine);
  EXPECT_TRUE(t.door->caller.LocalDisplay);
  EXPECT_EQ(t.screen().RowText(24).substr(0, 3), "0 (");
}

TEST(GetInputTest, BackspaceWithTheDisplayOffStillMovesTheCallersCursor) {
  // Turned off by the sysop, or seen by nobody: the console's model cannot say where it went.
  for (const bool watched : {true, false}) {
    InputDoor t(watched);
    t.door->caller.LocalDisplay = !watched;
    t.Remote("ab\bc\r");
    EXPECT_EQ(GetInput(*t.door, kLine), "ac");
    EXPECT_NE(t.sent().find("\x1b[1;2f\x1b[1;32;40mc"), std::string::npos) << t.sent();
  }
}

TEST(GetInputTest, F8EndsTheDoor) {
  InputDoor t;
  t.Local({kF8});
  EXPECT_EQ(testing::EndOf(*t.door, [&] { GetInput(*t.door, kLine); }), Ending::kSysopDrop);
  EXPECT_EQ(t.port.close_count, 1);
}

// A local run is the sysop's own, on a terminal where Ctrl-C ends a program; in a call the key
// is nothing, as it always was.
TEST(GetInputTest, CtrlCAtTheConsoleEndsALocalRunOnly) {
  InputDoor local(true, {"LOCAL"});
  local.Local({"\x03"});
  EXPECT_EQ(testing::EndOf(*local.door, [&] { GetInput(*local.door, kLine); }), Ending::kSysopDrop);
  InputDoor call;
  call.Local({"\x03", "\r"});
  EXPECT_EQ(call.Run(kLine), "");
}

TEST(GetInputTest, ShellAndChatOpenEachOtherOnlyEightCallsDeep) {
  // Each ends at a prompt of its own where the next F5 or F10 opens another inside it; a
  // thousand presses used to nest a thousand calls (fuzzing: the stack ran out).
  const std::string kF5 = Key(0x3F), kF10 = Key(0x44), kEscape = "\x1b";
  struct Case {
    const char* name;
    std::vector<std::string> round;  // pressed 1000 times, then Enter until every prompt is done
    int shells;
    int chats;
  };
  const Case cases[] = {
      {"F5 at each shell's prompt", {kF5}, 7, 0},
      {"F10 and ESC at each chat's prompt", {kF10, kEscape}, 0, 7},
      {"F5 and F10 by turns", {kF5, kF10, kEscape}, 4, 3},
  };
  for (const Case& c : cases) {
    InputDoor t;
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& k : c.round) t.keys->keys.push_back(k);
    }
    for (int i = 0; i < 8; ++i) t.keys->keys.push_back("\r");
    EXPECT_EQ(t.Run(kLine), "") << c.name;
    EXPECT_EQ(t.processes.shells, c.shells) << c.name;
    // The chat's own heading ends where it is written; a repainted one runs on to column 80.
    const std::string heading = "Sysop CHAT active at 10:00\x1b[0m";
    int chats = 0;
    for (size_t at = t.sent().find(heading); at != std::string::npos;
         at = t.sent().find(heading, at + 1)) {
      ++chats;
    }
    EXPECT_EQ(chats, c.chats) << c.name;
    EXPECT_EQ(t.door->frame.InputDepth, 0) << c.name;
  }
}

TEST(GetInputTest, ACallerWhoHangsUpEndsTheDoor) {
  InputDoor t;
  t.door->caller.DropFileType = kChainTxt;  // nothing to write back at the end
  t.door->frame.CarrierEventArmed = true;
  t.Remote("ab");
  t.port.HangUp();
  EXPECT_EQ(testing::EndOf(*t.door, [&] { GetInput(*t.door, kLine); }), Ending::kCarrierLost);
  EXPECT_EQ(t.screen().RowText(10).substr(19, 16), "Carrier lost ...");
}

TEST(GetInputTest, TheStatusRowsAreRedrawnEveryThirtySeconds) {
  InputDoor t;
  t.clock.Set({2026, 12, 21, 10, 0, 15});
  GetInput(*t.door, {.timeout = 50});
  // 10:00:30 and 10:01:00 fell inside the wait.
  EXPECT_EQ(t.screen().RowText(25).substr(74, 5), "10:01");
}

TEST(GetInputTest, AnyBytesFromEitherSideStayWithinTheLimits) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    InputDoor t;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(random() % 256);
    t.Remote(bytes);
    for (int i = 0; i < 200; ++i) {
      std::string key(1 + random() % 3, '\0');
      for (char& c : key) c = static_cast<char>(random() % 256);
      if (key == Key(0x42) || key == Key(0x3F) || key == Key(0x44)) continue;  // F8, F5, F10
      t.keys->keys.push_back(key);
    }
    const int16_t limit = static_cast<int16_t>(random() % 100);
    const std::optional<std::string> answer =
        GetInput(*t.door, {.max_length = limit, .timeout = 600, .return_when_full = false});
    if (answer && limit > 0) {
      EXPECT_LE(answer->size(), static_cast<size_t>(limit));
    }
    EXPECT_GE(t.door->out.cursor.CursorRow, 1);
    EXPECT_LE(t.door->out.cursor.CursorRow, 23);
    EXPECT_GE(t.door->out.cursor.CursorCol, 1);
    EXPECT_LE(t.door->out.cursor.CursorCol, 80);
  }
}

TEST(CheckTimeTest, InactivityTimeLimitAndPortRefresh) {
  struct Case {
    const char* name;
    int32_t last_key;  // seconds since midnight
    int32_t now;
    int16_t local_mode;
    std::string baud;
    int16_t minutes_left;
    std::optional<Ending> ends;
    const char* text;
    int closes;
  };
  const Case cases[] = {
      {"idle 300 seconds is not yet cut off", 36000, 36300, 0, "2400", 60, {}, "", 0},
      {"idle 301 seconds is", 36000, 36301, 0, "2400", 60, Ending::kInactivity,
       "Keyboard timeout after 5.0 minutes . . .", 0},
      {"fewer than 2 minutes left", 36000, 36001, 0, "2400", 1, Ending::kTimeUp,
       "Sorry, but your time has expired!", 0},
      {"a remote caller idle 52 seconds has the port refreshed",
       36000,
       36052,
       0,
       "2400",
       60,
       {},
       "",
       1},
      {"and again at 112", 36000, 36112, 0, "2400", 60, {}, "", 1},
      {"not at 56", 36000, 36056, 0, "2400", 60, {}, "", 0},
      {"a local run never refreshes", 36000, 36052, 1, "LOCAL", 60, {}, "", 0},
      {"idle time counted across midnight", 86350, 0, 0, "2400", 60, {}, "", 1},
  };
  for (const Case& c : cases) {
    InputDoor t;
    t.door->caller.LocalMode = c.local_mode;
    t.door->caller.BaudRate = c.baud;
    t.door->caller.TimeAllowed = c.minutes_left;
    t.door->frame.StartMinute = static_cast<int16_t>(c.last_key / 60);
    t.door->frame.LastKeyTime = c.last_key;
    t.door->frame.CarrierEventArmed = true;
    t.clock.Set({2026, 12, 21, c.now / 3600, c.now / 60 % 60, c.now % 60});
    EXPECT_EQ(testing::EndOf(*t.door, [&] { WatchOnce(*t.door); }), c.ends) << c.name;
    if (*c.text != 0) {
      EXPECT_NE(t.sent().find(c.text), std::string::npos) << c.name;
    }
    EXPECT_EQ(t.port.close_count, c.closes + (c.ends ? 1 : 0)) << c.name;
    EXPECT_EQ(t.port.open_count, c.closes) << c.name;
    EXPECT_EQ(t.door->frame.KeyboardTimeout, 300);
  }
}

TEST(CheckTimeTest, ALineTheBoardHandedOverIsNeverReopened) {
  // The board's connection and the descriptor DOOR32.SYS names keep the door's settings: a
  // re-open would hand them back to the board's (cooked, echoing) for the pause.
  TestDoor board({"door.cfg", "FD"});
  TestDoor door32;
  door32.door->caller.DropFileType = kDoor32Sys;
  door32.door->caller.CommType = 2;
  door32.door->caller.CommHandle = 5;
  for (TestDoor* t : {&board, &door32}) {
    t->door->caller.MinutesLeft = 60;
    t->door->caller.BaudRate = "38400";
    t->door->frame.CarrierEventArmed = true;
    for (int idle : {52, 112}) {
      t->door->frame.LastKeyTime = 36000;
      t->clock.Set({2026, 12, 21, 10, idle / 60, idle % 60});
      EXPECT_EQ(testing::EndOf(*t->door, [&] { WatchOnce(*t->door); }), std::nullopt);
    }
    EXPECT_EQ(t->port.close_count, 0);
    EXPECT_EQ(t->port.open_count, 0);
  }
}

TEST(CheckTimeTest, AConnectionThatSentNothingIsLetGoAfterAMinute) {
  struct Case {
    bool silent;
    int32_t seconds_in;
    std::optional<Ending> ends;
  };
  const Case cases[] = {
      {true, 59, std::nullopt},
      {true, 60, Ending::kSilentLine},
      {false, 200, std::nullopt},  // anything at all from the caller: the five minutes hold
  };
  for (const Case& c : cases) {
    InputDoor t;
    t.port.silent = c.silent;
    t.door->frame.StartMinute = 86390 / 60;
    t.door->frame.StartSecond = 86390;  // across midnight
    const int32_t now = (86390 + c.seconds_in) % 86400;
    t.door->frame.LastKeyTime = now;  // each prompt starts the inactivity count again
    t.clock.Set({2026, 12, 22, now / 3600, now / 60 % 60, now % 60});
    EXPECT_EQ(testing::EndOf(*t.door, [&] { WatchOnce(*t.door); }), c.ends) << c.seconds_in;
  }
}

TEST(CheckTimeTest, TimeAllowedThirtyStartedTwentyNineMinutesAgo) {
  InputDoor t;
  t.door->caller.TimeAllowed = 30;
  t.door->frame.StartMinute = 600;
  t.clock.Set({2026, 12, 21, 10, 29, 0});
  t.door->frame.LastKeyTime = SecondsNow(*t.door);
  EXPECT_EQ(testing::EndOf(*t.door, [&] { GetInput(*t.door, kLine); }), Ending::kTimeUp);
  EXPECT_NE(t.sent().find("Sorry, but your time has expired!"), std::string::npos);
}

TEST(CheckTimeTest, ARefreshThatFindsTheCarrierGoneEndsTheCall) {
  InputDoor t;
  t.door->caller.DropFileType = kChainTxt;
  t.door->frame.CarrierEventArmed = true;
  t.door->frame.LastKeyTime = 36000;
  t.clock.Set({2026, 12, 21, 10, 0, 52});
  t.port.carrier = false;
  EXPECT_EQ(testing::EndOf(*t.door, [&] { WatchOnce(*t.door); }), Ending::kCarrierLost);
  EXPECT_EQ(t.screen().RowText(10).substr(19, 16), "Carrier lost ...");
}

// A device that cannot be opened again is a line gone: the call ends its orderly way (and
// writes its drop file back) instead of leaving through the error's exception.
TEST(CheckTimeTest, ARefreshThatCannotReopenTheLineEndsTheCall) {
  InputDoor t;
  t.door->caller.DropFileType = kChainTxt;
  t.door->frame.LastKeyTime = 36000;
  t.clock.Set({2026, 12, 21, 10, 0, 52});
  t.port.device_failure = 76;
  EXPECT_EQ(testing::EndOf(*t.door, [&] { WatchOnce(*t.door); }), Ending::kCarrierLost);
  EXPECT_NE(t.door->exit_report.find("could not be opened again"), std::string::npos);
}

TEST(DelayTest, WaitsEighteenTicksASecond) {
  InputDoor t;
  Delay(*t.door, 0);
  Delay(*t.door, -4);
  EXPECT_EQ(t.clock.slept_ms(), 0);
  Delay(*t.door, 2);
  EXPECT_EQ(t.clock.slept_ms(), 1978);  // 36 ticks of 1/18.2 s
}

TEST(DelayTest, AHangUpEndsAnArmedPauseAtOnceAndOnlyThat) {
  for (const bool armed : {true, false}) {
    InputDoor t;
    t.door->caller.DropFileType = kChainTxt;  // the end writes nothing and shows nothing
    t.door->frame.CarrierEventArmed = armed;
    t.port.HangUp();
    const std::optional<Ending> ended = testing::EndOf(*t.door, [&] { Delay(*t.door, 3); });
    EXPECT_EQ(ended.has_value(), armed);
    EXPECT_EQ(t.clock.slept_ms(), armed ? 0 : 2967) << armed;  // seen before the first sleep
  }
}

}  // namespace
}  // namespace kestrel
