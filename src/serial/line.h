// One opened line to the caller, whatever carries it: the back ends behind SystemPort, one
// translation unit each. Every call returns at once; SystemPort owns the waiting, the deadlines
// and the carrier flag.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "serial/port.h"

namespace kestrel::platform {
class Environment;
}

namespace kestrel::serial {

class Line {
 public:
  virtual ~Line() = default;

  // Appends what has arrived to `in`. False once the line is gone (end of file, hang-up, I/O
  // error); bytes that came before are still appended.
  virtual bool Read(std::string& in) = 0;
  // Writes what fits now: the count of `data` taken (0 when there is no room), -1 when the line
  // is gone. The next write starts with the first byte not taken.
  virtual ssize_t Write(std::string_view data) = 0;
  // True while an XOFF from the caller holds output back that the kernel does not see.
  virtual bool OutputPaused() const = 0;
  // Discards input that has arrived and is not read. False when the line is gone.
  virtual bool Purge() = 0;
  // False once DCD is down on a tty with modem lines (or a write of the line's own found it
  // gone). A SIGHUP is SystemPort's to ask.
  virtual bool Carrier() = 0;
  // True when a lost carrier shows only when asked (DCD), not as a hang-up that wakes poll.
  virtual bool CarrierNeedsAsking() const = 0;
  // The descriptor polled for input and hang-up; -1 when none.
  virtual int InputFd() const = 0;
  // A separate output descriptor (polled for room and errors); -1 when none or the input's.
  virtual int OutputFd() const = 0;
  // Drains output for at most `drain_ms`, restores the saved settings, closes what it opened.
  virtual void Close(int drain_ms) = 0;
  // What the caller's terminal has said of itself: only a telnet line hears it.
  virtual TerminalFacts Terminal() const { return {}; }
  // While on, a TCP socket acknowledges what it receives at once rather than after the
  // kernel's delay: the caller's next answer is not held by its own Nagle's algorithm.
  virtual void AckAtOnce(bool /*on*/) {}
  // True while the line takes no input until its own output drains (a telnet line's answers a
  // caller does not read): Read then appends nothing, and room on the output is what to wait for.
  virtual bool InputHeld() const { return false; }
  // True while the door is the telnet server on this line and no byte of the caller's own has
  // come (a key, a report: telnet commands, negotiations and NULs are not); the count outlives
  // an idle re-open, as the session does.
  virtual bool Silent() const { return false; }
};

// Port 0: nothing opened, sends dropped, carrier present, no input.
std::unique_ptr<Line> OpenNullLine();

// The device of port `port`: KESTREL_COM<port> when set, else /dev/ttyS<port-1>.
std::string DeviceName(int port, const platform::Environment& env);

// Port `port`'s device (DeviceName), in raw mode.
// Throws DoorFailure when it cannot be opened or set raw.
std::unique_ptr<Line> OpenDeviceLine(int port, const platform::Environment& env);

// Off a tty the caller's XON and XOFF are taken from the input by the line, as the kernel's
// IXON does on a tty; a telnet line around it leaves them for after its decoding.
enum class CallerFlow { kTaken, kLeft };

// The board's connection on `in_fd` and `out_fd` (a tty, pipes or a socket); nullptr, with
// nothing left changed, unless both are open for their direction and a tty among them goes raw.
std::unique_ptr<Line> OpenBoardLine(int in_fd, int out_fd, CallerFlow flow = CallerFlow::kTaken);

// A descriptor the board left open for the door, both directions: a socket when `socket`, else
// a tty (set raw). Throws DoorFailure, bad file number, when it is not open or not of that kind.
std::unique_ptr<Line> OpenInheritedLine(int fd, bool socket, CallerFlow flow);

}  // namespace kestrel::serial
