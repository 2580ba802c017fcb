#include "door/wait.h"

#include <algorithm>
#include <optional>

#include "display/console/console.h"
#include "display/console/keys.h"
#include "display/output.h"
#include "door/door.h"
#include "door/pauses.h"
#include "door/status_pages.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {
namespace {

// A connection of the telnet service that has sent nothing at all, not even its terminal's
// answers, is let go this soon: a node is not held by an idle port scan.
constexpr int32_t kSilentLineSeconds = 60;
// A flood of bytes must not hold a pass: the rest waits for the next.
constexpr int kMostAnswerBytesPerPass = 4096;

constexpr int16_t kKeyF8 = console::ExtendedKeyCode(console::scan::kF8);
constexpr int16_t kKeyCtrlC = 3;

int32_t IdleSeconds(Door& door, int32_t now) {
  DoorFrame& frame = door.frame;
  if (frame.LastKeyTime < 1) frame.LastKeyTime = now;
  const int32_t since_key = SecondsSince(frame.LastKeyTime, now);
  if (frame.LastSendTime < 1) return since_key;
  return std::min(since_key, SecondsSince(frame.LastSendTime, now));
}

// Kept from the old door, which re-opened its FOSSIL port for a caller idle about one and two
// minutes in: the caller sees nothing of it, and a line that went away meanwhile is found.
// Only a device the door opens itself is re-opened: a line the board handed over would be
// given back to the board's settings (cooked, echoing) in the middle of the call. Once in each
// of the two windows; a line that cannot be had again ends the call as a hang-up does.
std::optional<Ending> RefreshIdlePort(Door& door, int32_t idle) {
  DoorFrame& frame = door.frame;
  if (idle < 50) frame.IdleRefreshes = 0;
  const int8_t window = (idle >= 50 && idle <= 55) ? 1 : (idle >= 110 && idle <= 115) ? 2 : 0;
  if (window == 0 || window <= frame.IdleRefreshes) return std::nullopt;
  if (!door.out.CallerOnLine() || CallerLine(door).connection != serial::Connection::kDevice) {
    return std::nullopt;
  }
  frame.IdleRefreshes = window;
  serial::SerialPort& port = door.sys.port;
  frame.CarrierEventArmed = false;
  port.ClosePort();
  for (int64_t left = DelayMs(2); left > 0 && !door.sys.stop.Requested(); left -= kPauseSliceMs) {
    door.sys.clock.SleepMs(std::min<int64_t>(left, kPauseSliceMs));
  }
  try {
    port.OpenPort(door.caller.ComPort, CallerLine(door));
  } catch (const platform::DoorFailure& failure) {
    door.exit_report =
        "the caller's line could not be opened again: " + std::string(failure.what());
    return Ending::kCarrierLost;
  }
  frame.CarrierEventArmed = true;
  if (LineGone(door)) return Ending::kCarrierLost;
  return std::nullopt;
}

// How long a pass may sleep: the clock's next second is the soonest moment a time limit, a
// prompt's time-out or the status line can change; a lone ESC from the sysop becomes the key
// ESC only after a short pause, which the wait must not outsleep.
int SleepMs(Door& door, const WaitOptions& o) {
  int ms = door.sys.clock.MsToNextSecond();
  const int settle_ms = door.sys.console.SleepAtMostMs();
  if (settle_ms >= 0) ms = std::min(ms, settle_ms);
  if (o.until_ms >= 0) {
    const int64_t left = o.until_ms - door.sys.clock.MonotonicMs();
    ms = static_cast<int>(std::clamp<int64_t>(left, 0, ms));
  }
  return ms;
}

void ReadAnswers(Door& door, std::string& bytes) {
  serial::SerialPort& port = door.sys.port;
  for (int n = 0; n < kMostAnswerBytesPerPass && port.CharWaiting() != 0; ++n) {
    bytes.push_back(static_cast<char>(port.ReadChar()));
  }
}

// The one question, at the clock's time `clock_now` (read once by the caller): is the call
// over? Nothing in start-up or the error trap; only the line gone once the orderly end has
// begun.
std::optional<Ending> CallOver(Door& door, const platform::LocalTime& clock_now) {
  DoorFrame& frame = door.frame;
  if (!frame.TimeWatched || frame.EndUnderWay) return std::nullopt;
  if (!frame.Closing) {
    const int32_t now = platform::SecondsOfDay(clock_now);
    if (frame.KeyboardTimeout < 60) frame.KeyboardTimeout = 300;
    if (IdleSeconds(door, now) > frame.KeyboardTimeout) return Ending::kInactivity;
    if (door.sys.port.CallerSilent() &&
        SecondsSince(frame.StartSecond, now) >= kSilentLineSeconds) {
      return Ending::kSilentLine;
    }
    UpdateTimeLeft(door, clock_now);
    if (door.caller.MinutesLeft < 2) return Ending::kTimeUp;
  }
  if (LineGone(door)) return Ending::kCarrierLost;
  return std::nullopt;
}

}  // namespace

void EndIfCallOver(Door& door) {
  if (const std::optional<Ending> ending = CallOver(door, door.sys.clock.Now())) {
    throw CallEnd{*ending};
  }
}

Heard WaitPass(Door& door, const WaitOptions& o) {
  console::Console& con = door.sys.console;
  DoorFrame& frame = door.frame;
  const bool sent = door.out.Flush();
  const platform::LocalTime clock_now = door.sys.clock.Now();  // the pass's one look
  const int32_t now = platform::SecondsOfDay(clock_now);
  if (sent) frame.LastSendTime = now;
  if (const std::optional<Ending> ending = CallOver(door, clock_now)) throw CallEnd{*ending};
  if (frame.TimeWatched && !frame.Closing) {
    if (const std::optional<Ending> ending = RefreshIdlePort(door, IdleSeconds(door, now))) {
      throw CallEnd{*ending};
    }
  }
  con.Locate(Output::ConsoleRow(door.out.cursor.CursorRow), door.out.cursor.CursorCol);

  Heard heard;
  if (o.listen == Listen::kKeys) {
    heard = ReadKeys(door);
  } else if (o.listen == Listen::kAnswers && door.out.CallerOnLine()) {
    ReadAnswers(door, heard.bytes);
  }
  if (!heard.None() || !o.sleep) return heard;

  if (o.listen == Listen::kKeys) con.Flush(true);
  const int ms = SleepMs(door, o);
  if (o.listen == Listen::kNothing) {
    // What is typed in a pause is left for the next prompt: the line's wait would not sleep.
    door.sys.clock.SleepMs(std::min(ms, kPauseSliceMs));
  } else if (o.listen == Listen::kAnswers) {
    door.sys.port.Wait(-1, std::min(ms, kPauseSliceMs));
  } else {
    door.sys.port.Wait(con.InputFd(), ms);
  }
  return heard;
}

bool Wait(Door& door, const WaitOptions& o, const std::function<bool(const Heard&)>& done) {
  WaitOptions pass = o;
  while (true) {
    // Once the deadline has passed, one last look takes what came during the last sleep.
    const bool last = o.until_ms >= 0 && door.sys.clock.MonotonicMs() >= o.until_ms;
    if (last) pass.sleep = false;
    if (done(WaitPass(door, pass))) return true;
    if (last) return false;
  }
}

Heard ReadKeys(Door& door) {
  Heard heard;
  if (door.out.CallerOnLine()) heard.remote = ReadCallerByte(door);
  heard.local = door.sys.console.ReadKey();
  const int16_t code = KeyCodeOf(heard.local);
  if (code == kKeyF8 || (code == kKeyCtrlC && door.command_line.local)) {
    throw CallEnd{Ending::kSysopDrop};
  }
  return heard;
}

int16_t KeyCodeOf(std::string_view key) {
  const int first = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  const int second = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  return static_cast<int16_t>(first + 256 * second);
}

int ReadCallerByte(Door& door) {
  // A bounded look at the line per call: a flood of reports cannot hold the door here.
  constexpr int kMostBytesPerCall = 64;
  std::string& ready = door.frame.CallerBytes;
  for (int n = 0; ready.empty() && n < kMostBytesPerCall; ++n) {
    const int byte = door.sys.port.ReadChar();
    if (byte == 0) return 0;
    if (!door.out.CallerTakesUtf8()) {
      door.frame.CursorReports.Feed(static_cast<uint8_t>(byte), ready);
      continue;
    }
    std::string keys;  // a cursor report is ASCII: the order of the two stages does not matter
    door.frame.CallerUtf8.Feed(static_cast<uint8_t>(byte), keys);
    for (const char key : keys) door.frame.CursorReports.Feed(static_cast<uint8_t>(key), ready);
  }
  if (ready.empty()) return 0;
  const auto byte = static_cast<uint8_t>(ready.front());
  ready.erase(0, 1);
  return byte;
}

}  // namespace kestrel
