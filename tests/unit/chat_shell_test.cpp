#include <gtest/gtest.h>

#include <deque>

#include "door/line_input.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TestDoor;

const std::string kF5{'\0', 0x3F}, kF10{'\0', 0x44}, kEscape = "\x1b";

// What the sysop does, one step each time the door waits with nothing to read.
struct Step {
  int minutes;      // the clock moves on this much first
  std::string key;  // then this key is pressed at the console
};

struct ChatDoor : TestDoor {
  explicit ChatDoor(platform::LocalTime start) {
    clock.Set(start);
    door->caller.TimeAllowed = 120;
    door->caller.MinutesLeft = 120;
    door->frame.StartMinute = static_cast<int16_t>(start.hour * 60 + start.minute - 10);
    door->caller.LogonMinute = door->frame.StartMinute;
    port.on_wait = [this] {
      if (steps.empty()) return;
      clock.Advance(int64_t{steps.front().minutes} * 60000);
      keys->keys.push_back(steps.front().key);
      steps.pop_front();
    };
  }
  std::deque<Step> steps;
};

TEST(SysopChatTest, ChatTimeIsGivenBackAcrossMidnightToo) {
  struct Case {
    platform::LocalTime start;
    int16_t given_back;
  };
  const Case cases[] = {{{2026, 12, 21, 10, 0, 0}, 7}, {{2026, 12, 21, 23, 58, 0}, 4}};
  for (const Case& c : cases) {
    ChatDoor t(c.start);
    t.keys->keys.push_back(kF10);
    const int first = c.given_back / 2;
    t.steps = {{first, "h"}, {c.given_back - first, "\r"}, {0, kEscape}, {0, "\r"}, {0, "\r"}};
    if (testing::EndOf(*t.door, [&] { GetInput(*t.door, {.prompt = "Name? "}); })) {
      ADD_FAILURE() << t.sent();
      return;
    }
    EXPECT_EQ(t.door->caller.TimeAdjust, -c.given_back);
    EXPECT_EQ(t.door->frame.ChatActive, false);
    const std::string& sent = t.sent();
    EXPECT_NE(
        sent.find("Sysop CHAT active at " + std::string(c.start.hour == 10 ? "10:00" : "23:58")),
        std::string::npos);
    EXPECT_NE(sent.find("Sysop CHAT ended at "), std::string::npos);
  }
}

TEST(SysopChatTest, ThePromptAndTheHalfTypedAnswerComeBack) {
  ChatDoor t({2026, 12, 21, 10, 0, 0});
  t.keys->keys.assign({"a", "b", kF10});
  t.steps = {{0, "x"}, {0, "\r"}, {0, kEscape}, {0, "\r"}, {0, "c"}, {0, "\r"}};
  EXPECT_EQ(GetInput(*t.door, {.prompt = "Name? "}), "abc");
  const std::string& sent = t.sent();
  const size_t repaint = sent.rfind("Sysop CHAT ended at ");
  ASSERT_NE(repaint, std::string::npos);
  EXPECT_NE(sent.find("Name? ab", repaint), std::string::npos);
  EXPECT_EQ(t.screen().RowText(1).substr(0, 9), "Name? abc");
}

TEST(SysopChatTest, ShowsOnTheConsoleEvenWithTheDisplayOff) {
  ChatDoor t({2026, 12, 21, 10, 0, 0});
  t.door->caller.LocalDisplay = false;
  std::string during;
  t.keys->keys.push_back(kF10);
  t.steps = {{0, "h"}, {0, "\r"}, {0, kEscape}, {0, "\r"}, {0, "\r"}};
  t.port.on_send = [&](std::string_view) {
    if (t.door->frame.ChatActive) during = t.screen().RowText(1);
  };
  GetInput(*t.door, {});
  EXPECT_EQ(during.substr(0, 21), "Sysop CHAT active at ");
  EXPECT_EQ(t.door->caller.LocalDisplay, false);
  EXPECT_EQ(t.screen().RowText(1), std::string(80, ' '));
}

// Today's Backspace key sends DEL: in chat it erases, from the caller and from the sysop.
TEST(SysopChatTest, DelErasesOnBothSides) {
  for (const bool caller_types : {true, false}) {
    ChatDoor t({2026, 12, 21, 10, 0, 0});
    t.keys->keys.push_back(kF10);
    const std::string typed = "helo\x7f\x7fllo!";
    if (caller_types) {
      t.port.on_send = [&](std::string_view text) {
        if (text.find("CHAT active") != std::string_view::npos) t.port.Queue(typed + "\r");
      };
      t.steps = {{0, kEscape}, {0, "\r"}, {0, "\r"}};
    } else {
      // The console's key decoder gives the sysop's DEL as the door's backspace.
      t.steps = {{0, "h"}, {0, "e"}, {0, "l"}, {0, "o"},  {0, "\b"},    {0, "\b"}, {0, "l"},
                 {0, "l"}, {0, "o"}, {0, "!"}, {0, "\r"}, {0, kEscape}, {0, "\r"}, {0, "\r"}};
    }
    std::string during;
    t.port.on_wait = [&, next = t.port.on_wait] {
      if (t.door->frame.ChatActive) during = t.screen().RowText(3);
      next();
    };
    const std::optional<Ending> ending = testing::EndOf(*t.door, [&] { GetInput(*t.door, {}); });
    EXPECT_FALSE(ending.has_value()) << static_cast<int>(*ending);
    EXPECT_EQ(during.substr(0, 8), "hello!  ") << caller_types;
  }
}

TEST(SysopChatTest, FiveQuietMinutesInsideChatEndTheCall) {
  ChatDoor t({2026, 12, 21, 10, 0, 0});
  t.keys->keys.push_back(kF10);
  t.steps = {{6, ""}};
  EXPECT_EQ(testing::EndOf(*t.door, [&] { GetInput(*t.door, {}); }), Ending::kInactivity);
  EXPECT_NE(t.sent().find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
}

TEST(ShellTest, RunsTheShellAndPutsTheScreenBack) {
  ChatDoor t({2026, 12, 21, 10, 0, 0});
  t.keys->keys.assign({"a", kF5});
  // Ten minutes in the shell are not the caller's inactivity.
  t.processes.on_shell = [&] { t.clock.Advance(10 * 60000); };
  t.steps = {{0, "\r"}, {0, "b"}, {0, "\r"}};
  EXPECT_EQ(GetInput(*t.door, {.prompt = "Name? "}), "ab");
  EXPECT_EQ(t.processes.shells, 1);
  const std::string& sent = t.sent();
  const size_t left = sent.find("Sysop has exited to DOS ...");
  const size_t back = sent.find("I'm back. Thanks for waiting!");
  ASSERT_NE(left, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(left, back);
  EXPECT_NE(sent.find("Name? a", back), std::string::npos);
  EXPECT_EQ(t.door->caller.TimeAdjust, 0);  // shell time is charged as usual
}

}  // namespace
}  // namespace kestrel
