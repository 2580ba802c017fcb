// The serial line to the caller: the door's seven operations plus a wait that sleeps in poll()
// until the line or the console has input, so no wait of the door costs CPU.
// The carrier flag is sticky: once the line is seen gone it stays gone until the next OpenPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::serial {

// Where the caller is: a device the door opens itself, the connection the board handed over
// on standard input and output ("FD", where a DOS door had its FOSSIL driver), or a descriptor
// the board left open for the door (DOOR32.SYS).
enum class Connection { kDevice, kBoard, kInherited };

enum class Telnet {
  kOff,
  // The board negotiated and still owns the options: the protocol is removed, nothing answered;
  // what the caller's terminal still reports of itself is read.
  kDecode,
  // The door is the telnet server: it offers echo, no go-ahead and to agree a character set, asks
  // for the window size, the terminal type and the caller's locale, accepts binary and refuses
  // every other option.
  kServer,
};

// The character set a caller's terminal says it takes; kUnknown unless it says so plainly.
enum class Charset { kUnknown, kUtf8, kCp437 };

// What the caller's terminal has said of itself over telnet; 0 is a size it has not given.
struct TerminalFacts {
  int rows = 0;
  int columns = 0;
  Charset charset = Charset::kUnknown;
  bool operator==(const TerminalFacts&) const = default;
};

// What OpenPort opens besides the port's number.
struct LineChoice {
  Connection connection = Connection::kDevice;
  int fd = -1;          // kInherited: the descriptor, used for both directions
  bool socket = false;  // kInherited: it must be a socket; otherwise a tty
  Telnet telnet = Telnet::kOff;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens `port` (0: no port; sends are dropped and the carrier is present) as 8N1 with XON/XOFF
  // both ways and RTS/CTS, at the speed the board set. kBoard: the board's connection on
  // standard input and output; false when the two are not open and usable (or the port is 0:
  // nothing is opened). kDevice: the device of port `port`; one that cannot be opened is a
  // DoorFailure. kInherited: `line.fd`; one that is not an open socket or tty as asked is a
  // DoorFailure. A telnet session outlives a re-open of the same line: its state and its
  // offers are not repeated.
  virtual bool OpenPort(int16_t port, const LineChoice& line) = 0;
  // Releases the port: output drained for a bounded time, saved line settings restored.
  // Harmless when nothing is open.
  virtual void ClosePort() = 0;
  // Sends every byte in order, honouring flow control, never blocking for ever. A block that
  // cannot be sent whole (carrier gone, line stuck) raises the carrier-lost event. A port may
  // gather what it is given and send it later in fewer writes: every wait, Flush and ClosePort
  // send it first.
  virtual void SendText(std::string_view text) = 0;
  // Sends what SendText has gathered.
  virtual void Flush() {}
  // Sends what SendText has gathered once its first byte has waited a moment (about 20 ms):
  // for long work between sends, so that what is shown already reaches the caller.
  virtual void FlushIfDue() {}
  // Sends `text` after what is gathered, as SendText does, but while the line has no room it
  // also listens: once a byte has come from the caller, or `console_fd` (-1: none) has input,
  // it returns how much of `text` went, the rest untouched. All of it went (or the carrier is
  // gone) when it returns `text.size()`.
  virtual size_t SendUntilHeard(std::string_view text, int /*console_fd*/) {
    SendText(text);
    return text.size();
  }
  // The next received byte (0-255), or 0 at once when none is waiting.
  virtual int ReadChar() = 0;
  // 1 when a byte is waiting, else 0; with the carrier found down, 0 and the carrier-lost event.
  virtual int CharWaiting() = 0;
  // Discards received, unread bytes.
  virtual void PurgeInput() = 0;
  // Non-zero when the carrier is down. A port may answer from a look at the line it took a
  // moment ago.
  virtual int NoCarrier() = 0;

  // Sleeps until the line has input (or hangs up), `console_fd` is readable, or `timeout_ms`
  // passes. `console_fd` -1 means no console input. Never returns at once for a line that has
  // reached end of file: such a line is marked carrier lost and left out of the poll. A line
  // that holds its input until its output drains is waited on for room instead; one held as
  // long as a stalled send may be is marked carrier lost.
  virtual void Wait(int console_fd, int timeout_ms) = 0;

  // The carrier-lost event: true once the driver has found the carrier gone while sending or
  // checking for input. The door frame runs its handler at its next step boundary.
  virtual bool CarrierLostRaised() const = 0;

  // What the caller's terminal has told the telnet stage so far; all unknown without telnet or
  // with the port closed.
  virtual TerminalFacts Terminal() const { return {}; }
  // While on, a TCP line acknowledges the caller's bytes at once (the terminal's answers are
  // awaited), so that a caller with Nagle's algorithm on is not held by a delayed ACK.
  virtual void AckAtOnce(bool /*on*/) {}
  // True when the open line is a socket: the door's bytes reach the caller's terminal as sent.
  virtual bool OnSocket() const { return false; }
  // True while the door is the telnet server (Telnet::kServer) on the open line and the caller
  // has sent no byte of its own, no key and no report (telnet commands, negotiations and NULs
  // do not count): a connection nobody speaks on. Counts over an idle re-open too; false
  // without telnet or with the port closed.
  virtual bool CallerSilent() const { return false; }
  // True when `fd` is the same terminal, socket or pipe as the open line.
  virtual bool Reaches(int /*fd*/) const { return false; }
};

// True when descriptors `a` and `b` reach the same terminal, socket, pipe or file: what the
// program would say on standard error must not reach a caller whose connection it is.
bool SameConnection(int a, int b);

// The address and port of the peer of socket `fd` ("203.0.113.5:51234", "[2001:db8::1]:51234");
// empty for a socket of another family or a descriptor that is not one.
std::string PeerName(int fd);

}  // namespace kestrel::serial
