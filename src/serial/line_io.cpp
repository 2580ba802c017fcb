#include "serial/line_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kestrel::serial::io {
namespace {

// Every input, output and local bit raw mode clears; each would change or hold back bytes.
constexpr tcflag_t kInputCleared = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                   IXON | IXOFF | IXANY | INPCK | IUCLC;
constexpr tcflag_t kLocalCleared = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
constexpr tcflag_t kControlCleared = CSIZE | PARENB | PARODD;

termios RawFrom(const termios& before) {
  termios raw = before;
  raw.c_iflag &= ~kInputCleared;
  raw.c_iflag |= IXON | IXOFF;
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~kLocalCleared;
  raw.c_cflag &= ~kControlCleared;
  raw.c_cflag |= CS8 | CREAD | CRTSCTS;
  raw.c_cc[VMIN] = 1;  // with VMIN 0 "no data" and "hung up" both read as 0
  raw.c_cc[VTIME] = 0;
  return raw;
}

// tcsetattr succeeds when any one change took, so each field that raw mode needs is checked.
bool RawTook(const termios& want, const termios& got) {
  constexpr tcflag_t kInputChecked = kInputCleared;
  constexpr tcflag_t kControlChecked = kControlCleared | CREAD;  // not CRTSCTS: a pty may refuse
  return (want.c_iflag & kInputChecked) == (got.c_iflag & kInputChecked) &&
         (got.c_oflag & OPOST) == 0 && (got.c_lflag & kLocalCleared) == 0 &&
         (want.c_cflag & kControlChecked) == (got.c_cflag & kControlChecked) &&
         got.c_cc[VMIN] == 1 && got.c_cc[VTIME] == 0;
}

bool TryAgain(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

}  // namespace

bool SetRaw(int fd, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  const termios want = RawFrom(saved);
  termios got{};
  if (tcsetattr(fd, TCSANOW, &want) != 0 || tcgetattr(fd, &got) != 0) return false;
  if (!RawTook(want, got)) {
    tcsetattr(fd, TCSANOW, &saved);
    errno = EIO;
    return false;
  }
  return true;
}

void Restore(int fd, termios saved, bool hupcl_off) {
  if (hupcl_off) saved.c_cflag &= ~HUPCL;
  tcsetattr(fd, TCSANOW, &saved);  // TCSANOW: TCSADRAIN could wait for ever on a stopped line
}

bool DrainOutput(int fd, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 10);
  }
}

int ModemCarrier(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0 ? 1 : 0;
  return errno == ENOTTY || errno == EINVAL ? -1 : 0;
}

bool ReadAvailable(int fd, bool socket, std::string& in) {
  constexpr size_t kChunk = 4096;
  for (int pass = 0; pass < 16; ++pass) {
    char buf[kChunk];
    const ssize_t n = socket ? recv(fd, buf, sizeof buf, MSG_DONTWAIT) : read(fd, buf, sizeof buf);
    if (n == 0) return false;
    if (n < 0) return TryAgain(errno);
    in.append(buf, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < kChunk) return true;
  }
  return true;
}

ssize_t WriteSome(int fd, bool socket, std::string_view data) {
  const ssize_t n = socket ? send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                           : write(fd, data.data(), data.size());
  if (n >= 0) return n;
  return TryAgain(errno) ? 0 : -1;
}

}  // namespace kestrel::serial::io
