// The direct back end: a serial device the door opens itself, in raw mode with the kernel doing
// XON/XOFF and RTS/CTS. The board's settings are put back at close, with HUPCL off so that
// returning to the board does not hang up the caller.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/terminal_mode.h"
#include "serial/line.h"
#include "serial/line_io.h"

namespace kestrel::serial {
namespace {

class TtyLine final : public Line {
 public:
  TtyLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {
    modem_lines_ = io::ModemCarrier(fd_) >= 0;
  }
  ~TtyLine() override { Close(0); }

  bool Read(std::string& in) override { return io::ReadAvailable(fd_, false, in); }
  ssize_t Write(std::string_view data) override { return io::WriteSome(fd_, false, data); }
  bool OutputPaused() const override { return false; }  // the kernel holds output itself
  bool Purge() override {
    tcflush(fd_, TCIFLUSH);
    return true;
  }
  bool Carrier() override { return !modem_lines_ || io::ModemCarrier(fd_) == 1; }
  bool CarrierNeedsAsking() const override { return modem_lines_; }
  int InputFd() const override { return fd_; }
  int OutputFd() const override { return -1; }

  void Close(int drain_ms) override {
    if (fd_ < 0) return;
    // Output still queued after the drain (held by XOFF) would stall the board; output that
    // drained must not be flushed, since on a pty it may still wait for the caller's side to
    // read it.
    if (!io::DrainOutput(fd_, drain_ms)) tcflush(fd_, TCOFLUSH);
    tcflush(fd_, TCIFLUSH);
    platform::terminal::Restore(fd_, saved_, true);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  termios saved_;
  bool modem_lines_ = false;
};

}  // namespace

std::string DeviceName(int port, const platform::Environment& env) {
  const std::optional<std::string> named = env.Get("KESTREL_COM" + std::to_string(port));
  if (named && !named->empty()) return *named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<Line> OpenDeviceLine(int port, const platform::Environment& env) {
  const std::string name = DeviceName(port, env);
  // O_NONBLOCK: without it the open waits for DCD, and every read and write could block.
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) platform::ThrowErrno(errno, "open serial port " + name, name);
  termios saved{};
  if (!platform::terminal::SetRaw(fd, platform::terminal::Raw::kCallersLine, saved)) {
    const int err = errno;
    close(fd);
    platform::ThrowErrno(err, "set raw mode on " + name, name);
  }
  return std::make_unique<TtyLine>(fd, saved);
}

}  // namespace kestrel::serial
