// Chat and the shell entered at an Enter prompt, the door's commonest wait: the prompt must
// end as it would have without them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "door/prompts.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TestDoor;

const std::string kF5{'\0', 0x3F}, kF10{'\0', 0x44}, kEscape = "\x1b";

TEST(RepaintEnterPrompt, ChatAndShellLeaveThePromptItsOwnLineEnd) {
  struct Case {
    const char* what;
    std::string key;
    std::deque<std::string> sysop;       // one key at each wait, before the caller's Enter
    std::vector<std::string> chat_rows;  // rows 3 and on, as the sysop's ESC is pressed
  };
  const Case cases[] = {
      {"chat", kF10, {"a", "\r", "b", "\r", kEscape, "\r"}, {"a", "b"}},
      {"shell", kF5, {"\r"}, {}},
  };
  for (const Case& c : cases) {
    TestDoor t;
    t.door->caller.AnsiActive = false;
    t.door->caller.TimeAllowed = 60;
    t.door->caller.MinutesLeft = 60;
    t.door->frame.StartMinute = 600;
    t.keys->keys.push_back(c.key);
    std::deque<std::string> sysop = c.sysop;
    std::vector<std::string> chat_rows;
    size_t answered = std::string::npos;
    t.port.on_wait = [&] {
      if (!sysop.empty()) {
        if (sysop.front() == kEscape) {
          for (size_t i = 0; i < c.chat_rows.size(); ++i) {
            const std::string row = t.screen().RowText(static_cast<int>(3 + i));
            chat_rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
          }
        }
        t.keys->keys.push_back(sysop.front());
        sysop.pop_front();
      } else if (answered == std::string::npos) {
        answered = t.sent().size();
        t.port.Queue("\r");
      }
    };
    PressEnter(*t.door);
    ASSERT_NE(answered, std::string::npos) << c.what;
    EXPECT_EQ(chat_rows, c.chat_rows) << c.what;         // each chat line ended by its Enter
    EXPECT_EQ(t.sent().substr(answered), "") << c.what;  // and no line end after the prompt
  }
}

}  // namespace
}  // namespace kestrel
