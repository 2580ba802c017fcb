/*
 * Plays the caller at the far end of a real serial port object, over a pty, a socket pair,
 * loopback TCP or two pipes. The constructor makes the descriptors, hands the board's ends to the
 * port, and keeps the caller's ends for the test to write, read and close. `caller_in_` carries
 * bytes towards the door and `caller_out_` carries them back; except on pipes, both are one
 * descriptor. A test opens the port before exchanging bytes through it, and reads with deadlines
 * so that a silent line ends in a short result.
 */
#include "support/serial_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kestrel::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("serial test set-up: ") + what);
}

// Leaves -1 behind, so closing the same variable again does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A connected TCP pair on loopback: {the caller's end, the board's end}.
std::pair<int, int> TcpPair() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one; getsockname then writes it into `addr`
  // for the connect.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  Check(listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
        "listen on loopback");
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The listen backlog completes the connection before accept is called, so one thread can do both
  // ends.
  Check(connect(caller, reinterpret_cast<sockaddr*>(&addr), len) == 0, "connect");
  const int board = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  Check(board >= 0, "accept");
  return {caller, board};
}

}  // namespace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t MsSince(int64_t start) {
  return NowMs() - start;
}

std::string LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kPtyDevice:
      return "PtyDevice";
    case LineKind::kPtyBoard:
      return "PtyBoard";
    case LineKind::kSocketBoard:
      return "SocketBoard";
    case LineKind::kTcpBoard:
      return "TcpBoard";
    case LineKind::kPipeBoard:
      return "PipeBoard";
  }
  return "?";
}

CallerLine::CallerLine(LineKind kind, serial::PortOptions timings) : kind_(kind) {
  switch (kind) {
    case LineKind::kPtyDevice:
    case LineKind::kPtyBoard: {
      int master = -1;
      char name[128];
      Check(openpty(&master, &slave_, name, nullptr, nullptr) == 0, "openpty");
      caller_in_ = caller_out_ = master;
      if (kind == LineKind::kPtyDevice) {
        // The port opens the slave by this name, as COM1, which is why Open always asks for port
        // 1.
        env_.vars["KESTREL_COM1"] = name;
      } else {
        board_in_ = board_out_ = slave_;
      }
      break;
    }
    case LineKind::kSocketBoard: {
      int sv[2];
      Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0, "socketpair");
      caller_in_ = caller_out_ = sv[0];
      board_in_ = board_out_ = sv[1];
      break;
    }
    case LineKind::kTcpBoard: {
      const auto [caller, board] = TcpPair();
      caller_in_ = caller_out_ = caller;
      board_in_ = board_out_ = board;
      break;
    }
    case LineKind::kPipeBoard: {
      // A pipe runs one way, so each direction has its own, and the board's input and output are
      // different descriptors.
      int in[2];
      int out[2];
      Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0, "pipe");
      board_in_ = in[0];
      caller_in_ = in[1];
      caller_out_ = out[0];
      board_out_ = out[1];
      break;
    }
  }
  timings.board_input_fd = board_in_;
  timings.board_output_fd = board_out_;
  port_ = std::make_unique<serial::SystemPort>(env_, stop_, timings);
}

CallerLine::~CallerLine() {
  port_.reset();  // the port restores the line before its descriptors go
  HangUp();
  // Where both names hold one descriptor it is closed once: CloseFd resets only the variable it is
  // given, and the other would still hold the old number.
  if (board_out_ != board_in_) CloseFd(board_out_);
  CloseFd(board_in_);
}

void CallerLine::Open() {
  const bool board = kind_ != LineKind::kPtyDevice;
  Open({.connection = board ? serial::Connection::kBoard : serial::Connection::kDevice});
}

void CallerLine::Open(serial::LineChoice choice) {
  // The descriptor number is known only here, so any the test put in `choice` is replaced.
  if (choice.connection == serial::Connection::kInherited) choice.fd = board_in_;
  EXPECT_TRUE(port_->OpenPort(1, choice));
}

void CallerLine::Send(std::string_view bytes) {
  // A write may take only part. These descriptors block, so bytes beyond what the line can buffer
  // wait for the door to read.
  while (!bytes.empty()) {
    const ssize_t n = write(caller_in_, bytes.data(), bytes.size());
    Check(n > 0, "the caller's write");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void CallerLine::WaitDelivered() {
  // Polling the door's own end does not take the bytes from it.
  pollfd pfd{is_pty() ? slave_ : board_in_, POLLIN, 0};
  // Returns at the first readable byte, or after five seconds at most.
  poll(&pfd, 1, 5000);
}

std::string CallerLine::Receive(size_t count, int deadline_ms) {
  std::string got;
  const int64_t start = NowMs();
  while (got.size() < count) {
    // Each poll gets only the time left: 300 ms into a deadline of 1000 it waits at most 700.
    const int64_t left = deadline_ms - MsSince(start);
    if (left <= 0) break;
    pollfd pfd{caller_out_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    // Never asks for more than `count`, so later bytes stay on the line for the next call.
    const ssize_t n = read(caller_out_, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool CallerLine::Silent(int ms) {
  pollfd pfd{caller_out_, POLLIN, 0};
  // Only a full timeout counts as silence; a hang-up also wakes the poll and gives false.
  return poll(&pfd, 1, ms) == 0;
}

std::pair<int, int> CallerLine::BoardFlags() const {
  return {fcntl(board_in_, F_GETFL), fcntl(board_out_, F_GETFL)};
}

// Can be called twice, as when a test hangs up and the destructor follows: by then the descriptors
// closed here are -1.
void CallerLine::HangUp() {
  if (board_in_ == slave_) board_in_ = board_out_ = -1;  // the door holds its own reopen
  if (caller_out_ != caller_in_) CloseFd(caller_out_);
  CloseFd(caller_in_);
  caller_out_ = -1;
  CloseFd(slave_);
}

void SendNow(serial::SerialPort& port, std::string_view text) {
  port.SendText(text);
  port.Flush();
}

std::string DoorReads(serial::SerialPort& port, size_t count, int deadline_ms) {
  std::string got;
  const int64_t start = NowMs();
  // The deadline is checked between waits, so the call can overrun it by about one wait of 50 ms.
  while (got.size() < count && MsSince(start) < deadline_ms) {
    port.Wait(-1, 50);
    while (got.size() < count && port.CharWaiting() != 0) {
      got += static_cast<char>(port.ReadChar());
    }
  }
  return got;
}

}  // namespace kestrel::testing
