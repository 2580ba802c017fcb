#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace std::string_literals;

#include "display/utf8_caller.h"
#include "door/ansi_detection.h"
#include "door/line_input.h"
#include "door/prompts.h"
#include "door/viewers.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

std::string Bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// A door with time to spare, waiting on a caller that answers as each test scripts.
// What follows every picture on the caller's bottom row, and its erasing after the key.
const std::string kWayOn =
    "\x1b[0m\x1b[255;1H\x1b[2K\x1b[255;19H\x1b[1;31;40m Press (ENTER), Q, X or SPACE to "
    "Continue \x1b[0m\x1b[0m\x1b[255;1H\x1b[2K";

struct ViewerDoor : TestDoor {
  explicit ViewerDoor(std::vector<std::string> args = {"door.cfg"}) : TestDoor(std::move(args)) {
    door->caller.TimeAllowed = 60;
    door->caller.MinutesLeft = 60;
    door->frame.StartMinute = 600;
  }
};

TEST(ShowRawFileTest, SendsBlocksOf256AndNeverTheLastByte) {
  // Blocks are counted by the stop checks before them, one ReadChar each; a last block may
  // be empty (257 bytes: 256, then none).
  const std::tuple<size_t, int> cases[] = {
      {300, 2},
      {257, 2},
      {256, 1},
      {512, 2},
      {1, 1},
      {0, 0},
      {3 * 65536 + 300, 770},  // beyond one read of the file (64 KB at a time)
  };
  for (const auto& [size, blocks] : cases) {
    TempDir dir;
    ViewerDoor t;
    dir.Write("PIC.ANS", Bytes(size));
    int checks = 0;
    bool picture_sent = false;
    t.port.on_read = [&] { checks += picture_sent ? 0 : 1; };
    t.port.on_wait = [&] {  // ends the wait after the picture
      picture_sent = true;
      t.port.Queue("x");
    };
    ShowRawFile(*t.door, " pic.ans ");
    EXPECT_EQ(checks - 1, blocks) << size;  // the wait's first look is not a block's
    std::string expected = Bytes(size);
    if (!expected.empty()) expected.pop_back();
    EXPECT_EQ(t.sent(), expected + kWayOn) << size;
  }
}

TEST(ShowRawFileTest, EitherSideStopsItAfterTheCurrentBlock) {
  TempDir dir;
  dir.Write("BIG.ANS", Bytes(10000));
  for (const char* stop : {"q", "X", " "}) {
    ViewerDoor t;
    int reads = 0;
    t.port.on_read = [&] {  // typed while the first block went out
      if (++reads == 2) t.port.Queue(std::string(stop) + "q");
    };
    ShowRawFile(*t.door, "BIG.ANS");
    EXPECT_EQ(t.sent(), Bytes(256) + kWayOn) << stop;
  }
  ViewerDoor sysop;
  int reads = 0;
  sysop.port.on_read = [&] {
    if (++reads == 3) sysop.keys->keys.assign({"a", "b"});
  };
  ShowRawFile(*sysop.door, "BIG.ANS");
  EXPECT_EQ(sysop.sent(), Bytes(512) + kWayOn);
}

TEST(ShowRawFileTest, AKeyWhileTheLineIsFullEndsTheBlockUnderWay) {
  // 300 of the wire's bytes went before the key: within the second block of a CP437 caller's,
  // the first of a UTF-8 caller's (each of these bytes three on the wire). A key that does not
  // stop the picture leaves it whole.
  const std::string picture(10000, '\xDB');
  const struct {
    bool utf8;
    const char* key;
    size_t shown;
  } cases[] = {{false, "q", 512}, {true, "q", 256}, {false, "a", 9999}, {true, "a", 9999}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("PIC.ANS", picture);
    ViewerDoor t;
    t.door->out.SetCallerTakesUtf8(c.utf8);
    t.port.heard_after = 300;
    t.port.on_heard = [&] { t.port.Queue(c.key); };
    t.port.on_wait = [&] { t.port.Queue("x"); };
    ShowRawFile(*t.door, "PIC.ANS");
    std::string expected;
    Utf8Encoder encoder;
    if (c.utf8) {
      encoder.Encode(picture.substr(0, c.shown) + kWayOn, expected);
    } else {
      expected = picture.substr(0, c.shown) + kWayOn;
    }
    EXPECT_EQ(t.sent(), expected) << c.utf8 << c.key;
  }
}

TEST(ShowRawFileTest, TheWaitAfterThePictureEndsLikeEveryOtherWait) {
  TempDir dir;
  dir.Write("PIC.ANS", Bytes(100));
  {
    ViewerDoor t;
    t.port.on_wait = [&] {
      if (t.clock.slept_ms() >= 5000) t.keys->keys.assign({"\r"});
    };
    ShowRawFile(*t.door, "PIC.ANS");
    EXPECT_EQ(t.clock.slept_ms(), 5000);
  }
  {
    ViewerDoor enter;  // the picture's prompt asks for Enter, and Enter ends it
    enter.port.on_wait = [&] { enter.port.Queue("\r"); };
    ShowRawFile(*enter.door, "PIC.ANS");
  }
  {
    ViewerDoor t;
    t.door->caller.DropFileType = kChainTxt;  // nothing to write back at the end
    t.door->frame.CarrierEventArmed = true;
    t.port.on_wait = [&] {
      if (t.clock.slept_ms() >= 2000) t.port.HangUp();
    };
    // Seen at the pass after the wait it came in (a real hang-up ends that wait at once).
    EXPECT_EQ(testing::EndOf(*t.door, [&] { ShowRawFile(*t.door, "PIC.ANS"); }),
              Ending::kCarrierLost);
    EXPECT_EQ(t.clock.slept_ms(), 2000);
  }
  {
    ViewerDoor t;
    EXPECT_EQ(testing::EndOf(*t.door, [&] { ShowRawFile(*t.door, "PIC.ANS"); }),
              Ending::kInactivity);
    EXPECT_NE(t.sent().find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
  }
}

// A long picture on a slow line: the time limit ends it between batches as it ends a prompt,
// while the sending itself keeps a reader from counting as idle; the sysop's F8 ends the wait
// after it.
TEST(ShowRawFileTest, TheLimitsHoldWhileAPictureIsSent) {
  TempDir dir;
  dir.Write("PIC.ANS", Bytes(40 * 64 * 1024));  // 40 batches
  const struct {
    const char* name;
    int16_t allowed;
    int64_t ms_per_batch;
    std::optional<Ending> ends;
  } cases[] = {
      {"three minutes left, 20 s a batch", 3, 20000, Ending::kTimeUp},
      {"an hour, 10 s a batch: 400 s without a key", 60, 10000, std::nullopt},
  };
  for (const auto& c : cases) {
    ViewerDoor t;
    t.door->caller.TimeAllowed = c.allowed;
    t.door->caller.DropFileType = kChainTxt;  // nothing to write back at the end
    size_t sent = 0;
    t.port.on_send = [&](std::string_view text) {
      sent += text.size();
      if (text.size() >= 256) t.clock.Advance(c.ms_per_batch);
    };
    t.port.on_wait = [&] { t.port.Queue("\r"); };  // the way on, once the picture is done
    EXPECT_EQ(testing::EndOf(*t.door, [&] { ShowRawFile(*t.door, "PIC.ANS"); }), c.ends) << c.name;
    if (c.ends == Ending::kTimeUp) {
      EXPECT_LT(sent, 10u * 64 * 1024) << c.name;
      EXPECT_NE(t.sent().find("Sorry, but your time has expired!"), std::string::npos);
    } else {
      EXPECT_GE(sent, 40u * 64 * 1024 - 1) << c.name;
    }
  }

  ViewerDoor t;
  t.door->caller.DropFileType = kChainTxt;
  dir.Write("SMALL.ANS", Bytes(100));
  t.port.on_wait = [&] { t.keys->keys.assign({std::string("\0\x42", 2)}); };  // F8
  EXPECT_EQ(testing::EndOf(*t.door, [&] { ShowRawFile(*t.door, "SMALL.ANS"); }),
            Ending::kSysopDrop);
}

TEST(ShowRawFileTest, AMissingPictureSaysSo) {
  TempDir dir;
  ViewerDoor t;
  t.door->caller.AnsiActive = false;
  ShowRawFile(*t.door, "NONE.ANS");
  EXPECT_EQ(t.sent(), "\r\nFile not found!\a\r\n");
  EXPECT_EQ(t.clock.slept_ms(), 1978);
}

TEST(ShowTextFileTest, PagesAPlainFileTwentyOneLinesAtATime) {
  TempDir dir;
  std::string file;
  for (int i = 1; i <= 50; ++i) file += "line " + std::to_string(i) + "\r\n";
  dir.Write("BULLETIN", file);
  struct Case {
    std::string answers;
    std::vector<int> pages;        // lines before each prompt
    std::vector<bool> exit_asked;  // whether each prompt offers (E) to Exit
  };
  const Case cases[] = {
      {"\r\r\r", {21, 21, 8}, {true, true, false}},  // Enter at each prompt
      {"e\r", {21, 0}, {true, false}},               // "e" skips to the last prompt
  };
  for (const Case& c : cases) {
    ViewerDoor t;
    t.door->caller.AnsiActive = false;
    t.port.Queue(c.answers);
    ShowTextFile(*t.door, "bulletin", 1, 1);
    std::vector<int> pages{0};
    std::vector<bool> exit_asked;
    const std::string& sent = t.sent();
    for (size_t at = 0; at < sent.size();) {
      if (sent.compare(at, 5, "line ") == 0) {
        ++pages.back();
        at = sent.find("\r\n", at);
      } else if (sent.compare(at, 14, "Press (ENTER) ") == 0) {
        exit_asked.push_back(sent.compare(at, 40, "Press (ENTER) to Continue or (E) to Exit") == 0);
        pages.push_back(0);
        at += 14;
      } else {
        ++at;
      }
    }
    pages.pop_back();  // nothing after the last prompt
    EXPECT_EQ(pages, c.pages) << c.answers;
    EXPECT_EQ(exit_asked, c.exit_asked) << c.answers;
    EXPECT_NE(sent.find("line 1\0\r\n"s), std::string::npos);
  }
}

TEST(ShowTextFileTest, ALowerCaseCursorSaveMarksAnAnsiScreen) {
  TempDir dir;
  dir.Write("ART.TXT", "top\r\n\x1b[s middle\r\nend\r\n");
  ViewerDoor t;
  ShowTextFile(*t.door, "ART.TXT", 0, 1);
  // Joined without line ends and followed by one character 0.
  EXPECT_NE(t.sent().find("top\x1b[s middleend"s + '\0'), std::string::npos);
  EXPECT_EQ(t.door->out.cursor.CursorRow, 3);
}

TEST(PressEnterTest, OnRowTwentyThreeTheScreenScrollsFirst) {
  ViewerDoor t;
  t.door->caller.AnsiActive = false;
  t.door->out.cursor.CursorRow = 23;
  t.port.Queue("\r");
  PressEnter(*t.door);
  // Past row 23 every line end gets one more for the caller.
  EXPECT_EQ(t.sent(), "\r\n\r\n" + std::string(27, ' ') + " Press (ENTER) to Continue \r\n\r\n");

  ViewerDoor ansi;
  ansi.port.Queue("e");
  EXPECT_TRUE(PressEnterOrExit(*ansi.door));
  EXPECT_NE(ansi.sent().find("\x1b[23;19f"), std::string::npos);  // 42 characters, centred

  ViewerDoor local;  // the cursor comes back where it was
  local.door->caller.LocalMode = true;
  local.door->out.cursor.CursorRow = 7;
  local.door->out.cursor.CursorCol = 9;
  local.keys->keys.push_back("\r");
  PressEnter(*local.door);
  EXPECT_EQ(local.door->out.cursor.CursorRow, 7);
  EXPECT_EQ(local.door->out.cursor.CursorCol, 9);
  EXPECT_EQ(local.screen().RowText(23), std::string(80, ' '));
}

TEST(DetectAnsiTest, ATerminalThatAnswersTurnsAnsiOn) {
  ViewerDoor t;
  t.door->caller.AnsiActive = false;
  // The answer comes in two pieces; its tail must not reach the next prompt.
  t.port.on_send = [&](std::string_view text) {
    if (text.starts_with(" \x1b[6n")) t.port.Queue("\x1b[");
  };
  bool tail_sent = false;
  t.port.on_wait = [&] {
    if (!tail_sent) t.port.Queue("12;40R");
    tail_sent = true;
  };
  DetectAnsi(*t.door);
  EXPECT_TRUE(t.door->caller.AnsiActive);
  EXPECT_TRUE(t.sent().starts_with(" \x1b[6n")) << t.sent();
  t.port.Queue("n");
  EXPECT_EQ(GetInput(*t.door, {.max_length = 1, .timeout = 30, .return_when_full = true}), "n");
}

// The wait ends with the last report's "R"; two seconds for a terminal that never answers, a
// moment more for one that answers only the first question; a hang-up inside it ends the call
// at once.
TEST(DetectAnsiTest, TheWaitEndsWithTheAnswerOrTheHangUp) {
  struct Piece {
    int64_t at_ms;  // when it arrives, from the request
    std::string bytes;
  };
  const std::string rest = "\x1b[1;2R\x1b[24;80R";  // the probes' answers, left with the first
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    bool hang_up_at_500;
    bool ansi;
    int64_t ends_by_ms;  // the latest the wait may end
    int64_t ends_from_ms;
  } cases[] = {
      {"answers at once", {{0, "\x1b[24;80R" + rest}}, false, true, 0, 0},
      {"answers split in two", {{0, "\x1b[2"}, {100, "4;80R" + rest}}, false, true, 150, 100},
      {"answers after 1.9 s", {{1900, "\x1b[25;80R" + rest}}, false, true, 1950, 1900},
      {"only the first answered", {{100, "\x1b[25;80R"}}, false, true, 300, 300},
      {"no answer", {}, false, false, 1978, 1978},
      {"keys but no report", {{300, "abc"}}, false, false, 1978, 1978},
      {"a report begun at the end takes its tail",
       {{1970, "\x1b[24"}, {2100, ";80R" + rest}},
       false,
       true,
       2150,
       2100},
  };
  for (const auto& c : cases) {
    ViewerDoor t;
    t.door->caller.AnsiActive = false;
    t.door->frame.CarrierEventArmed = true;
    size_t next = 0;
    int64_t asked_at = -1;
    const auto deliver = [&] {
      while (asked_at >= 0 && next < c.pieces.size() &&
             t.clock.MonotonicMs() - asked_at >= c.pieces[next].at_ms) {
        t.port.Queue(c.pieces[next++].bytes);
      }
    };
    t.port.on_send = [&](std::string_view text) {
      if (text.starts_with(" \x1b[6n")) asked_at = t.clock.MonotonicMs();
      deliver();
    };
    t.port.on_wait = deliver;
    DetectAnsi(*t.door);
    const int64_t waited = t.clock.MonotonicMs() - asked_at;
    EXPECT_EQ(t.door->caller.AnsiActive, c.ansi) << c.name;
    EXPECT_LE(waited, c.ends_by_ms) << c.name;
    EXPECT_GE(waited, c.ends_from_ms) << c.name;
    EXPECT_TRUE(t.port.input.empty()) << c.name << ": the report's bytes are no keys";
  }

  ViewerDoor t;
  t.door->frame.CarrierEventArmed = true;
  t.door->caller.DropFileType = kChainTxt;  // the end writes nothing and shows nothing
  t.port.on_wait = [&] {
    if (t.clock.MonotonicMs() >= 500) t.port.HangUp();
  };
  EXPECT_EQ(testing::EndOf(*t.door, [&] { DetectAnsi(*t.door); }), Ending::kCarrierLost);
  EXPECT_LE(t.clock.MonotonicMs(), 600) << "the hang-up ended the wait";
}

// A caller flooding the line holds the wait no longer than a silent one, and a request to end
// still ends the call within it.
TEST(DetectAnsiTest, AFloodEndsWithTheWaitAndTheStopIsHeard) {
  for (const bool stop : {false, true}) {
    ViewerDoor t;
    t.door->frame.CarrierEventArmed = true;
    t.door->caller.DropFileType = kChainTxt;  // the end writes nothing and shows nothing
    t.port.on_read = [&] {
      if (t.port.input.size() < 64) t.port.Queue(std::string(4096, 'x'));
    };
    t.port.on_wait = [&] {
      if (stop && t.clock.MonotonicMs() >= 1000) t.stop.requested = true;
    };
    const bool ended = testing::EndOf(*t.door, [&] { DetectAnsi(*t.door); }).has_value();
    EXPECT_EQ(ended, stop);
    EXPECT_LE(t.clock.MonotonicMs(), stop ? 1100 : 1978);
  }
}

// The caller's terminal as the detection sees it: it keeps its cursor and answers each
// position question; a UTF-8 terminal moves one column for a character, a CP437 one for each
// byte. Silent, it answers nothing.
struct ScriptedTerminal {
  bool answers = true;
  bool utf8 = false;
  int rows = 24;
  int row = 5, col = 1;

  std::string Answer(std::string_view text) {
    std::string reports;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == 27) {
        const size_t end = text.find_first_of("HnmJfK", i);
        const std::string_view sequence = text.substr(i, end - i + 1);
        if (sequence == "\x1b[6n") {
          reports += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
        } else if (sequence == "\x1b[255;255H") {
          row = rows;
          col = 80;
        }
        i = end;
      } else if (b == '\r') {
        col = 1;
      } else if (!utf8 || (b & 0xC0) != 0x80) {
        col = std::min(col + 1, 80);
      }
    }
    return answers ? reports : "";
  }
};

TEST(DetectAnsiTest, TheTerminalSaysItsCharacterSetAndHeight) {
  const struct {
    const char* name;
    ScriptedTerminal terminal;
    std::vector<std::string> args;
    bool board_pty;  // FD on a board's pseudo-terminal, which may convert the door's bytes
    serial::TerminalFacts telnet;
    int16_t page_length;
    bool utf8;
    int rows;
  } cases[] = {
      {"a UTF-8 terminal", {.utf8 = true, .rows = 40}, {"door.cfg"}, false, {}, 0, true, 40},
      {"a CP437 terminal", {.utf8 = false, .rows = 25}, {"door.cfg"}, false, {}, 0, false, 25},
      {"UTF8 forces UTF-8", {.utf8 = false}, {"door.cfg", "UTF8"}, false, {}, 0, true, 24},
      {"CP437 forces CP437", {.utf8 = true}, {"door.cfg", "cp437"}, false, {}, 0, false, 24},
      {"a board's pty: the probe decides",
       {.utf8 = true},
       {"door.cfg", "FD"},
       true,
       {},
       0,
       true,
       24},
      {"a CP437 terminal behind a board's pty",
       {.utf8 = false},
       {"door.cfg", "FD"},
       true,
       {},
       0,
       false,
       24},
      {"a board's pty with UTF8",
       {.utf8 = true},
       {"door.cfg", "FD", "UTF8"},
       true,
       {},
       0,
       true,
       24},
      {"silent: the telnet client's word",
       {.answers = false},
       {"door.cfg"},
       false,
       {.rows = 50, .columns = 80, .charset = serial::Charset::kUtf8},
       23,
       true,
       50},
      {"silent: the page length", {.answers = false}, {"door.cfg"}, false, {}, 30, false, 30},
      {"silent, no page length", {.answers = false}, {"door.cfg"}, false, {}, 0, false, 24},
      {"a page length too small to page on",
       {.answers = false},
       {"door.cfg"},
       false,
       {},
       3,
       false,
       24},
  };
  for (const auto& c : cases) {
    ViewerDoor t(c.args);
    ScriptedTerminal terminal = c.terminal;
    t.port.terminal = c.telnet;
    t.port.socket = !c.board_pty;
    t.door->caller.PageLength = c.page_length;
    t.port.on_send = [&](std::string_view text) { t.port.Queue(terminal.Answer(text)); };
    DetectAnsi(*t.door);
    EXPECT_EQ(t.door->out.CallerTakesUtf8(), c.utf8) << c.name;
    EXPECT_EQ(t.door->out.ScreenRows(), c.rows) << c.name;
    EXPECT_TRUE(t.port.input.empty()) << c.name << ": the answers are no keys";
    // Every question went in one burst, the probe only where no switch decides.
    const bool switched = c.args.size() > 1 && c.args.back() != "FD";
    EXPECT_EQ(t.port.output, std::string(" \x1b[6n") + (switched ? "" : "\r\xc3\xa9\x1b[6n") +
                                 "\x1b[255;255H\x1b[6n")
        << c.name;
  }
}

// What the answers say, whatever shape they come in: whole, missing, split among keys, or
// numbers no terminal would give.
TEST(DetectAnsiTest, TheAnswersAreReadByOnePureFunction) {
  const serial::TerminalFacts utf8_client{
      .rows = 0, .columns = 0, .charset = serial::Charset::kUtf8};
  const struct {
    const char* name;
    std::string bytes;
    AnswerContext context;
    TerminalFindings found;
  } cases[] = {
      {"UTF-8, 40 rows",
       "\x1b[5;2R\x1b[5;2R\x1b[40;80R",
       {.asked_charset = true},
       {.ansi = true, .utf8 = true, .measured = true, .rows = 40}},
      {"CP437, 25 rows",
       "\x1b[5;2R\x1b[5;3R\x1b[25;80R",
       {.asked_charset = true},
       {.ansi = true, .utf8 = false, .measured = true, .rows = 25}},
      {"nothing", "", {.asked_charset = true}, {.rows = 24}},
      {"only the first: the telnet client and the page length",
       "\x1b[5;2R",
       {.asked_charset = true, .telnet = utf8_client, .page_length = 30},
       {.ansi = true, .utf8 = true, .rows = 30}},
      {"among keys and split by them",
       "ab\x1b[5;2Rxy\x1b[5;3Rz\x1b[50;132R",
       {.asked_charset = true},
       {.ansi = true, .measured = true, .rows = 50}},
      {"no probe asked: the second is the size",
       "\x1b[5;2R\x1b[60;80R",
       {},
       {.ansi = true, .rows = 60}},
      {"a probe's column no character leaves",
       "\x1b[5;2R\x1b[5;7R\x1b[30;80R",
       {.asked_charset = true, .telnet = utf8_client},
       {.ansi = true, .utf8 = true, .rows = 30}},
      {"a height past any screen",
       "\x1b[5;2R\x1b[5;2R\x1b[99999;99999R",
       {.asked_charset = true},
       {.ansi = true, .utf8 = true, .measured = true, .rows = 255}},
      {"a height too small, then too many digits",
       "\x1b[5;2R\x1b[5;3R\x1b[3;80R\x1b[123456;1R",
       {.asked_charset = true},
       {.ansi = true, .measured = true, .rows = 24}},
      {"a bracket and no report", "\x1b[12", {.asked_charset = true}, {.ansi = true, .rows = 24}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadFindings(c.bytes, c.context), c.found) << c.name;
  }
}

TEST(DetectAnsiTest, SilenceKeepsTheDropFilesValue) {
  for (bool given : {false, true}) {
    ViewerDoor t;
    t.door->caller.AnsiActive = given;
    DetectAnsi(*t.door);
    EXPECT_EQ(t.door->caller.AnsiActive, given);
    EXPECT_EQ(t.clock.slept_ms(), 1978);
  }
  ViewerDoor local;
  local.door->caller.LocalMode = true;
  DetectAnsi(*local.door);
  EXPECT_TRUE(local.door->caller.AnsiActive);
  EXPECT_EQ(local.sent(), "");
}

}  // namespace
}  // namespace kestrel
