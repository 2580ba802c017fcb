// The caller's side of a real line (a pty, a socket pair, TCP on loopback, two pipes) and the
// SystemPort the door would have on the other side, for the serial tests.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "serial/system_port.h"
#include "support/fakes.h"

namespace kestrel::testing {

enum class LineKind {
  kPtyDevice,    // the pty's slave as KESTREL_COM1
  kPtyBoard,     // the slave as the board's standard input and output
  kSocketBoard,  // one AF_UNIX socket as both
  kTcpBoard,     // one TCP socket on loopback as both
  kPipeBoard,    // a pipe in, another pipe out
};

std::string LineKindName(LineKind kind);
inline void PrintTo(LineKind kind, std::ostream* os) {
  *os << LineKindName(kind);
}

class CallerLine {
 public:
  explicit CallerLine(LineKind kind, serial::PortOptions timings = {});
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  serial::SystemPort& port() { return *port_; }
  // The signals the port reads.
  FakeStop& stop() { return stop_; }
  bool is_pty() const { return slave_ >= 0; }
  int slave() const { return slave_; }

  // OpenPort as the door calls it; a board connection must report the driver present.
  void Open();
  // OpenPort with `choice`; an inherited descriptor is the board's end of this line.
  void Open(serial::LineChoice choice);
  int board_fd() const { return board_in_; }

  // The caller types `bytes`.
  void Send(std::string_view bytes);
  // Until the caller's bytes can be read on the door's side (a pty's line discipline runs later).
  void WaitDelivered();
  // What the door sent, `count` bytes, or what came within `deadline_ms`.
  std::string Receive(size_t count, int deadline_ms = 5000);
  // True when nothing at all comes from the door for `ms`.
  bool Silent(int ms);
  // The file-status flags of the descriptors the board handed over, which the board shares.
  std::pair<int, int> BoardFlags() const;
  // The caller goes: every descriptor of the caller's side closed (a pty's slave copy too).
  void HangUp();

 private:
  LineKind kind_;
  int caller_in_ = -1;   // the caller writes here
  int caller_out_ = -1;  // and reads the door's output here (the same fd but for pipes)
  int slave_ = -1;
  int board_in_ = -1;  // the descriptors the board hands the door
  int board_out_ = -1;
  FakeEnvironment env_;
  FakeStop stop_;
  std::unique_ptr<serial::SystemPort> port_;
};

// `text` sent at once, as the door's next wait or pause would send it.
void SendNow(serial::SerialPort& port, std::string_view text);

// What the door reads, as its input loop does: Wait, then CharWaiting and ReadChar.
std::string DoorReads(serial::SerialPort& port, size_t count, int deadline_ms = 5000);

// Milliseconds since `start` on the monotonic clock.
int64_t MsSince(int64_t start);
int64_t NowMs();

}  // namespace kestrel::testing
