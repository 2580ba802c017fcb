#include "door/ansi_detection.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "display/output.h"
#include "door/door.h"
#include "door/pauses.h"
#include "door/wait.h"
#include "platform/clock.h"

namespace kestrel {
namespace {

// The questions, sent together so that all the answers come in one round trip: the question
// itself (a blank, then where is the cursor?); a two-byte UTF-8 character ("é") from the row's
// start, then where is the cursor?; the farthest corner, then where is the cursor? The clear
// screen after the detection wipes what they leave.
constexpr std::string_view kQuestion = " \x1b[6n";
constexpr std::string_view kCharsetProbe = "\r\xc3\xa9\x1b[6n";
constexpr std::string_view kSizeProbe = "\x1b[255;255H\x1b[6n";
// The answers left together: once the first has come, the rest are waited for only this long.
constexpr int64_t kRestMs = 200;
// How long the rest of a report may take to arrive once its "[" has.
constexpr int64_t kReportTailMs = 500;
// A screen smaller than this is no screen the door can page on: its answer is not taken.
constexpr int kFewestRows = 8;
constexpr int kMostRows = 255;
// What is kept of the answers: a terminal has no more to say, a flood is not kept.
constexpr size_t kMostAnswerBytes = 4096;

int ScreenRows(int reported, const AnswerContext& c) {
  for (const int rows : {reported, c.telnet.rows}) {
    if (rows >= kFewestRows) return std::min(rows, kMostRows);
  }
  // Boards keep 23 lines a page (or fewer) for the classic screen: a page length says only
  // that a screen is taller than that.
  if (c.page_length > kDefaultScreenRows) return std::min(c.page_length, kMostRows);
  return kDefaultScreenRows;
}

}  // namespace

TerminalAnswers ParseAnswers(std::string_view bytes) {
  TerminalAnswers answers;
  CursorReportFilter filter;
  std::string keys;  // whatever is no report: dropped, as the question's answer is no key
  for (const char c : bytes) {
    if (c == '[') answers.bracket = true;
    filter.Feed(static_cast<uint8_t>(c), keys);
    keys.clear();
    if (static_cast<size_t>(filter.reports()) > answers.reports.size()) {
      answers.reports.push_back(filter.last());
    }
  }
  return answers;
}

TerminalFindings ReadFindings(std::string_view bytes, const AnswerContext& c) {
  const TerminalAnswers answers = ParseAnswers(bytes);
  const std::vector<CursorReport>& reports = answers.reports;
  TerminalFindings found;
  found.ansi = answers.bracket;
  size_t next = 1;  // the question's own answer says only that the terminal answers
  if (c.asked_charset && reports.size() > next) {
    const int col = reports[next++].col;
    if (col == 2 || col == 3) {
      found.measured = true;
      found.utf8 = col == 2;
    }
  }
  const int reported = reports.size() > next ? reports[next].row : 0;
  found.rows = ScreenRows(reported, c);
  if (!found.measured) found.utf8 = c.telnet.charset == serial::Charset::kUtf8;
  return found;
}

void DetectAnsi(Door& door) {
  if (!door.out.CallerOnLine()) {
    door.caller.AnsiActive = true;
    return;
  }
  const CommandLine& args = door.command_line;
  serial::SerialPort& port = door.sys.port;
  platform::Clock& clock = door.sys.clock;
  AnswerContext context;
  context.asked_charset = !args.utf8 && !args.cp437;
  context.page_length = door.caller.PageLength;
  port.PurgeInput();
  port.AckAtOnce(true);
  door.out.ToCaller(std::string(kQuestion) +
                    std::string(context.asked_charset ? kCharsetProbe : "") +
                    std::string(kSizeProbe));
  const size_t asked = context.asked_charset ? 3 : 2;
  // The first answer is waited for two seconds, and ends the wait with its "R"; the others
  // left with it and are given a moment; a report begun is given time to end, so that none
  // of it reaches the next prompt as keys.
  std::string bytes;
  TerminalAnswers answers;
  int64_t until = clock.MonotonicMs() + DelayMs(2);
  bool first_came = false;
  const auto take = [&](const Heard& heard) {
    if (bytes.size() < kMostAnswerBytes) {
      bytes.append(heard.bytes, 0, kMostAnswerBytes - bytes.size());
    }
    if (heard.bytes.empty()) return false;
    answers = ParseAnswers(bytes);
    if (answers.reports.size() >= asked) return true;
    if (!first_came && !answers.reports.empty()) {
      first_came = true;
      return true;  // the rest of the wait is shorter
    }
    return false;
  };
  Wait(door, {.listen = Listen::kAnswers, .until_ms = until}, take);
  if (first_came && answers.reports.size() < asked) {
    until = clock.MonotonicMs() + kRestMs;
    Wait(door, {.listen = Listen::kAnswers, .until_ms = until}, take);
  } else if (answers.bracket && answers.reports.empty()) {
    until = clock.MonotonicMs() + kReportTailMs;
    Wait(door, {.listen = Listen::kAnswers, .until_ms = until}, [&](const Heard& heard) {
      take(heard);
      return !answers.reports.empty();
    });
  }
  port.AckAtOnce(false);
  context.telnet = port.Terminal();
  const TerminalFindings found = ReadFindings(bytes, context);
  if (found.ansi) {
    door.caller.AnsiActive = true;
    port.PurgeInput();
  }
  if (args.utf8 || args.cp437) {
    door.out.SetCallerTakesUtf8(args.utf8);
  } else {
    door.out.SetCallerTakesUtf8(found.utf8);
  }
  door.out.SetScreenRows(found.rows);
}

}  // namespace kestrel
