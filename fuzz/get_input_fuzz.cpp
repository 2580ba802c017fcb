// Line input over an arbitrary stream of caller bytes, sysop keys, pauses and hang-ups on the
// fake clock. Input: 12 header bytes (options, caller, cursor, time, prompt length), the prompt,
// then a script of steps, one taken at each wait of the door. After the script the caller
// sends Enter, the sysop ESC (a chat ends), and then the line drops, so every run ends.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/output.h"
#include "door/line_input.h"
#include "fuzz_door.h"

namespace {

using namespace kestrel;

// The sysop's extended keys: F1-F10, Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
// Alt-X, Alt-N, and one no key has.
constexpr uint8_t kScans[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                              0x43, 0x44, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F,
                              0x50, 0x51, 0x52, 0x53, 0x2D, 0x31, 0x01};
// max_length values around the edges of a line.
constexpr int16_t kLengths[] = {0, 1, 2, 3, 8, 20, 78, 79, 80, 81, 160, 255, -1, 0, 1, 0};

// The door waits at most this many passes in one run; more is a hang.
constexpr int kMostWaits = 200000;

struct Script {
  std::deque<std::function<void()>> steps;
  int waits = 0;
  int ending = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t opts = in.Byte();
  InputOptions o;
  o.max_length = kLengths[opts % 16];
  o.return_when_full = opts & 16 ? 1 : 0;
  o.echo = opts & 32 ? 0 : 1;
  o.timeout = in.Signed();
  const uint8_t caller = in.Byte();
  const int8_t cursor_row = in.Signed();
  const int8_t cursor_col = in.Signed();
  o.prompt_row = in.Signed();
  o.prompt_col = in.Signed();
  const int8_t minutes_left = in.Signed();
  const uint8_t keyboard_timeout = in.Byte();
  const int minute = in.Byte() * 6;
  const uint8_t second = in.Byte() % 60;
  const std::string prompt(in.Take(in.Byte() % 64));
  o.prompt = prompt;

  fuzz::RunFiles files;
  fuzz::FuzzDoor t;
  fuzz::SetClock(t.fakes.clock, 2026, 12, 31, minute);
  t.fakes.clock.Advance(second * 1000);
  Door& door = t.door();
  CallerRecord& rec = t.rec();
  rec.LocalMode = (caller & 1) != 0;
  rec.LocalDisplay = (caller & 2) == 0;
  rec.AnsiActive = (caller & 4) == 0;
  rec.GraphicsMode = (caller & 8) == 0;
  // The end writes the drop file back: none, DOOR.SYS, or one a PCBoard sysop key works on.
  rec.DropFileType = caller & 16 ? kDoorSys : caller & 32 ? kPcboardSys : kNoDropFile;
  rec.DropFilePath = files.Path(rec.DropFileType == kDoorSys ? "DOOR.SYS" : "PCBOARD.SYS");
  // The end writes back only the files start-up held: hold them as start-up would. No record
  // was kept from a PCBoard file, so its write-back ends in the trap.
  if (rec.DropFileType != kNoDropFile) {
    files.Write(rec.DropFileType == kDoorSys ? "DOOR.SYS" : "PCBOARD.SYS", "");
    door.frame.DropFile = door.sys.files.Hold(rec.DropFilePath);
  }
  if (rec.DropFileType == kPcboardSys) {
    files.Write("USERS", "");
    rec.UsersFilePath = files.Path("USERS");
    door.frame.UsersFile = door.sys.files.Hold(rec.UsersFilePath);
  }
  rec.TimeAllowed = minutes_left;  // the minutes left are worked out from it and the clock
  rec.LogonMinute = static_cast<int16_t>(minute);
  door.frame.StartMinute = static_cast<int16_t>(minute);
  door.frame.KeyboardTimeout = static_cast<int16_t>(keyboard_timeout * 2);
  door.frame.CarrierEventArmed = (caller & 64) != 0;
  door.frame.TimeWatched = true;  // as from the end of start-up
  door.out.cursor.CursorRow = cursor_row;
  door.out.cursor.CursorCol = cursor_col;

  testing::FakePort& port = t.fakes.port;
  testing::ScriptedFrontEnd& keys = *t.fakes.keys;
  testing::FakeClock& clock = t.fakes.clock;
  Script script;
  while (!in.empty()) {
    const uint8_t step = in.Byte();
    switch (step % 8) {
      case 3:
      case 4: {
        const uint8_t k = in.Byte();
        std::string key =
            k == 0 ? std::string{'\0', static_cast<char>(kScans[in.Byte() % std::size(kScans)])}
                   : std::string(1, static_cast<char>(k));
        script.steps.push_back([&keys, key] { keys.keys.push_back(key); });
        break;
      }
      case 5: {
        // A pause of up to 255 seconds: time-outs and the idle caller's port refresh.
        const int64_t ms = int64_t{in.Byte()} * 1000;
        script.steps.push_back([&clock, ms] { clock.Advance(ms); });
        break;
      }
      case 6:
        script.steps.push_back([&port] { port.HangUp(); });
        break;
      case 7: {
        // Both sides in one pass.
        const std::string remote(1, static_cast<char>(in.Byte()));
        const std::string local(1, static_cast<char>(in.Byte()));
        script.steps.push_back([&port, &keys, remote, local] {
          port.Queue(remote);
          keys.keys.push_back(local);
        });
        break;
      }
      default:
        script.steps.push_back(
            [&port, bytes = std::string(in.Take(step / 8 % 8 + 1))] { port.Queue(bytes); });
    }
  }
  port.on_wait = [&] {
    fuzz::Check(++script.waits <= kMostWaits, "line input never ended");
    if (!script.steps.empty()) {
      script.steps.front()();
      script.steps.pop_front();
      return;
    }
    switch (script.ending++) {
      case 0:
        port.Queue("\r");
        break;
      case 1:
        keys.keys.push_back(std::string(1, '\x1b'));
        break;
      default:
        port.HangUp();
        t.fakes.stop.requested = true;
    }
  };

  std::optional<std::string> typed;
  const bool returned = fuzz::RunsToEnd(door, [&] { typed = GetInput(door, o); });
  fuzz::CheckErrorLog(files, 1);
  const OutputCursor& cur = door.out.cursor;
  fuzz::Check(cur.CursorRow >= 1 && cur.CursorRow <= 23, "the output row left 1-23");
  fuzz::Check(cur.CursorCol >= 1 && cur.CursorCol <= 80, "the output column left 1-80");
  if (!returned || !typed) return 0;
  const std::string& answer = *typed;
  for (char c : answer) {
    fuzz::Check(static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) < 128,
                "the answer holds a byte no key types");
  }
  if (o.max_length > 0) {
    fuzz::Check(answer.size() <= static_cast<size_t>(o.max_length), "the answer is too long");
  }
  return 0;
}
