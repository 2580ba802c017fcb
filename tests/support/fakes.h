// Fakes at the door's seams: a clock nothing sleeps on, a scripted serial line, a console that
// takes scripted keys, and a door built over them.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "digest/main_sequence.h"
#include "display/console/console.h"
#include "door/close_door.h"
#include "door/door.h"
#include "door/drop_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel::testing {

class FakeClock final : public platform::Clock {
 public:
  platform::LocalTime Now() override { return now_; }
  int64_t MonotonicMs() override { return mono_ms_; }
  void SleepMs(int64_t ms) override { Advance(ms); }
  int MsToNextSecond() override { return 1000 - static_cast<int>(sub_second_ms_); }

  void Set(platform::LocalTime t) { now_ = t; }
  // Moves both clocks; the wall clock rolls over midnight into the next day.
  void Advance(int64_t ms);
  int64_t slept_ms() const { return mono_ms_; }

 private:
  platform::LocalTime now_{2026, 12, 21, 10, 0, 0};
  int64_t mono_ms_ = 0;
  int64_t sub_second_ms_ = 0;
};

class FakeEnvironment final : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  int OsMajorVersion() const override { return os_major; }

  std::map<std::string, std::string> vars;
  int os_major = 6;
};

// A serial line with scripted input, captured output and a carrier switch. Waiting advances the
// fake clock, so a test of a wait takes no time.
class FakePort final : public serial::SerialPort {
 public:
  explicit FakePort(FakeClock& clock) : clock_(clock) {}

  bool OpenPort(int16_t port, const serial::LineChoice& line) override;
  void ClosePort() override {
    ++close_count;
    open = false;
  }
  void SendText(std::string_view text) override;
  void Flush() override {
    if (on_flush) on_flush();
  }
  size_t SendUntilHeard(std::string_view text, int console_fd) override;
  int ReadChar() override;
  int CharWaiting() override;
  void PurgeInput() override {
    input.clear();
    ++purge_count;
  }
  int NoCarrier() override { return carrier ? 0 : 1; }
  void Wait(int, int timeout_ms) override {
    clock_.Advance(timeout_ms);
    if (on_wait) on_wait();
  }
  bool CarrierLostRaised() const override { return carrier_event; }
  serial::TerminalFacts Terminal() const override { return terminal; }
  bool OnSocket() const override { return socket; }
  bool CallerSilent() const override { return silent; }

  // Drops the carrier; the event is raised by the next send or input check, as on a real line.
  void HangUp() { carrier = false; }

  // Scripted reactions of the caller's side: after each send, at each wait, at each read.
  std::function<void(std::string_view)> on_send;
  std::function<void()> on_wait;
  // At each Flush: what was sent so far would now be on its way.
  std::function<void()> on_flush;
  // Before each ReadChar.
  std::function<void()> on_read;
  // When set, the next SendUntilHeard takes this many bytes, runs on_heard (the caller types
  // while the line is full) and returns.
  std::optional<size_t> heard_after;
  std::function<void()> on_heard;
  void Queue(std::string_view bytes) {
    for (char c : bytes) input.push_back(static_cast<unsigned char>(c));
  }

  std::string output;
  std::deque<unsigned char> input;
  bool carrier = true;
  bool carrier_event = false;
  bool open = false;
  bool board_connection_usable = true;
  serial::TerminalFacts terminal;  // what a telnet client said of its terminal
  bool socket = false;
  bool silent = false;  // a telnet caller who has sent nothing
  // Thrown by the next OpenPort of an inherited descriptor, as a real one not open would.
  std::optional<int16_t> inherited_failure;
  // Thrown by the next OpenPort of a device, as one gone from the system would.
  std::optional<int16_t> device_failure;
  int open_count = 0, close_count = 0, purge_count = 0;
  int16_t last_port = -1;
  serial::LineChoice last_line;

 private:
  FakeClock& clock_;
};

// A console front end whose keys a test queues.
class ScriptedFrontEnd final : public console::FrontEnd {
 public:
  void Render(console::Screen&, bool) override {}
  std::string ReadKey() override {
    if (keys.empty()) return {};
    std::string k = keys.front();
    keys.pop_front();
    return k;
  }
  int InputFd() const override { return -1; }
  bool HasKeyboard() const override { return keyboard; }
  void Beep() override { ++beeps; }
  void Suspend() override {}
  void Resume() override {}

  std::deque<std::string> keys;
  bool keyboard = false;  // a sysop who can type: a local run waits for one
  int beeps = 0;
};

class FakeProcesses final : public platform::Processes {
 public:
  void RunShell(int, int) override {
    ++shells;
    if (on_shell) on_shell();
  }
  int shells = 0;
  std::function<void()> on_shell;
};

// Set from another thread too, while a send is stalled.
class FakeStop final : public platform::StopSignal {
 public:
  bool Requested() const override { return requested || hung_up; }
  bool HungUp() const override { return hung_up; }
  std::atomic<bool> requested = false;
  std::atomic<bool> hung_up = false;  // SIGHUP
};

// A door over fakes, with a remote ANSI colour caller by default; files are real, in the
// current directory (tests chdir into a temporary directory when they need files).
struct TestDoor {
  // `watched`: false for a console seated nowhere (no sysop sees it; `keys` is null).
  explicit TestDoor(std::vector<std::string> args = {"door.cfg"}, bool watched = true);

  // The caller's screen as the caller receives it.
  const std::string& sent() const { return port.output; }
  std::string TakeSent() {
    std::string s = std::move(port.output);
    port.output.clear();
    return s;
  }
  const console::Screen& screen() const { return console.screen(); }
  // The caller presses Enter at every "... to Continue" prompt.
  void AnswerPromptsWithEnter() {
    port.on_send = [this](std::string_view text) {
      if (text.find("to Continue") != std::string_view::npos) port.Queue("\r");
    };
  }

  FakeClock clock;
  FakeEnvironment env;
  platform::SystemFiles files;
  FakeStop stop;
  FakeProcesses processes;
  FakePort port{clock};
  ScriptedFrontEnd* keys;  // owned by console
  console::Console console;
  std::unique_ptr<Door> door;
};

// Lines as a DOS board writes them: each ended by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The start of the error trap's log line for a non-negative error and location.
inline std::string LogStart(int error, int location) {
  return "Porter: ERROR #  " + std::to_string(error) + "  in Line " + std::to_string(location) +
         "  ON ";
}

// A fresh temporary directory, made the current directory for the test's lifetime.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Runs `step` as the top of a call does: the ending it reported, after the orderly end that
// follows it; nullopt when `step` returned (and no end ran).
template <typename Step>
std::optional<Ending> EndOf(Door& door, Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const CallEnd& end) {
    CloseDoor(door, end.ending);
    return end.ending;
  }
}

// The call from the digest on, as after start-up: the digest, then the orderly end.
inline void CallFromDigest(Door& door) {
  RunCall(door, [&] { RunDigest(door); });
}

// A drop-file format read, or the drop file written back, as start-up and the orderly end do.
template <DropFileKind kKind>
void ReadAs(Door& door) {
  ReadDropFile(door, *FormatOf(kKind));
}
inline void WriteBack(Door& door) {
  WriteDropFile(door);
}

}  // namespace kestrel::testing
