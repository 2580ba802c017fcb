// A late cursor report is never a keystroke: taken out of the caller's bytes, whole or split.
#include <gtest/gtest.h>

#include "door/cursor_report.h"
#include "door/line_input.h"
#include "door/wait.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

std::string Filtered(const std::vector<std::string>& reads) {
  CursorReportFilter filter;
  std::string out;
  for (const std::string& read : reads) {
    for (char c : read) filter.Feed(static_cast<uint8_t>(c), out);
  }
  return out;
}

TEST(CursorReportTest, ReportsAreDroppedAndEverythingElsePassesInOrder) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"\x1b[24;80R"}, ""},
      {{"\x1b[1", ";2R"}, ""},  // split across reads
      {{"\x1b", "[", "1", ";", "2", "R"}, ""},
      {{"y\x1b[12;40Rn"}, "yn"},
      {{"\x1b[1;2R\x1b[3;4R\r"}, "\r"},
      {{"\x1b[A"}, "\x1b[A"},  // a caller's arrow key: not a report
      {{"\x1b[1;2x"}, "\x1b[1;2x"},
      {{"\x1b[123456;1R"}, "\x1b[123456;1R"},  // more digits than any screen
      {{"\x1b\x1b[1;1R"}, "\x1b"},             // the first ESC was alone
      {{"\x1bq"}, "\x1bq"},
      {{"[1;2R"}, "[1;2R"},  // without its ESC, just keys
  };
  for (const auto& [reads, expected] : cases) {
    std::string shown;
    for (const std::string& r : reads) shown += r + "|";
    EXPECT_EQ(Filtered(reads), expected) << shown;
  }
}

TEST(CursorReportTest, ALateReportAnswersNoPrompt) {
  for (const bool split : {false, true}) {
    testing::TestDoor t;
    t.door->caller.TimeAllowed = t.door->caller.MinutesLeft = 60;
    t.door->frame.StartMinute = 600;
    t.port.Queue(split ? "\x1b[1" : "\x1b[1;2R");
    bool tail = split;
    t.port.on_wait = [&] {
      if (tail) t.port.Queue(";2R");
      tail = false;
    };
    // The question still waits for its answer: no key came, so it times out.
    EXPECT_EQ(GetInput(*t.door, {.max_length = 1, .timeout = 5, .return_when_full = true}),
              std::nullopt)
        << split;
  }
}

}  // namespace
}  // namespace kestrel
