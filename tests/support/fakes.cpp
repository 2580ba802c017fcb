/*
 * Stands in for time, the serial line and the working directory, so that a door can be driven by a
 * test on one thread without waiting. The port's callbacks run inside its calls and may queue
 * input or change its state; a wait on the port advances the shared clock. TestDoor wires these
 * fakes together and puts the door into the state of a call under way.
 */
#include "support/fakes.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/errors.h"

namespace kestrel::testing {

void FakeClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  mono_ms_ += ms;
  sub_second_ms_ += ms;
  // Leftover milliseconds carry over: at 23:59:59 with 400 held, 700 more makes one second and
  // keeps 100; the total reaches 86400, so the day moves on and the time becomes 00:00:00.
  int64_t seconds = sub_second_ms_ / 1000;
  sub_second_ms_ %= 1000;
  if (seconds == 0) return;
  using namespace std::chrono;
  sys_days day = year{now_.year} / month{static_cast<unsigned>(now_.month)} /
                 std::chrono::day{static_cast<unsigned>(now_.day)};
  int64_t total = int64_t{now_.hour} * 3600 + now_.minute * 60 + now_.second + seconds;
  day += days{total / 86400};
  total %= 86400;
  year_month_day ymd{day};
  now_.year = static_cast<int>(ymd.year());
  now_.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  now_.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  now_.hour = static_cast<int>(total / 3600);
  now_.minute = static_cast<int>(total / 60 % 60);
  now_.second = static_cast<int>(total % 60);
}

bool FakePort::OpenPort(int16_t port, const serial::LineChoice& line) {
  // Recorded before either failure is thrown, so a failed attempt counts too.
  ++open_count;
  last_port = port;
  last_line = line;
  if (line.connection == serial::Connection::kInherited && inherited_failure) {
    throw platform::DoorFailure(*inherited_failure, "not open", "descriptor not open");
  }
  if (line.connection == serial::Connection::kDevice && device_failure) {
    throw platform::DoorFailure(*device_failure, "/dev/ttyS0", "no such device");
  }
  open = true;
  carrier_event = false;
  return line.connection != serial::Connection::kBoard || board_connection_usable;
}

void FakePort::SendText(std::string_view text) {
  // Without carrier the text is dropped: neither `output` nor `on_send` sees it.
  if (!carrier) {
    carrier_event = true;
    return;
  }
  output.append(text);
  if (on_send) on_send(text);
}

size_t FakePort::SendUntilHeard(std::string_view text, int) {
  // A text that fits goes whole and leaves `heard_after` set for a later, longer one. With 3 set,
  // "hello" sends "hel" and returns 3.
  if (!heard_after || *heard_after >= text.size()) {
    SendText(text);
    return text.size();
  }
  const size_t taken = *heard_after;
  // Cleared before the callbacks run, so one of them can set the next cut.
  heard_after.reset();
  SendText(text.substr(0, taken));
  if (on_heard) on_heard();
  return taken;
}

int FakePort::ReadChar() {
  // Runs before the empty check, so a key it queues is returned by this same call.
  if (on_read) on_read();
  if (input.empty()) return 0;
  int c = input.front();
  input.pop_front();
  return c;
}

int FakePort::CharWaiting() {
  if (!carrier) {
    carrier_event = true;
    return 0;
  }
  return input.empty() ? 0 : 1;
}

// `keys` is declared before `console`, so the front end exists when the console takes ownership of
// it.
TestDoor::TestDoor(std::vector<std::string> args, bool watched)
    : keys(watched ? new ScriptedFrontEnd : nullptr),
      console(watched ? console::Console(std::unique_ptr<console::FrontEnd>(keys))
                      : console::Console([](const console::Console::CallersLine&) {
                          return std::unique_ptr<console::FrontEnd>{};
                        })) {
  console.Seat([](int) { return false; });
  door = std::make_unique<Door>(Services{clock, env, files, console, port, stop, processes},
                                ParseCommandLine(args));
  CallerRecord& rec = door->caller;
  rec.LocalMode = false;
  rec.LocalDisplay = true;
  rec.AnsiActive = true;
  rec.GraphicsMode = true;
  // An hour allowed from the fake clock's start, with the waits watching the call as they do
  // once start-up is done.
  rec.TimeAllowed = 60;
  // Minutes since midnight: the clock starts at 10:00, and 10 * 60 is 600.
  rec.LogonMinute = 600;
  door->frame.StartMinute = 600;
  door->frame.CarrierEventArmed = true;
  door->frame.TimeWatched = true;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X's in place, so `pattern` now holds the real name.
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Errors go to `ec` because a destructor must not throw.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kestrel::testing
