#include "serial/line_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/ascii.h"

namespace kestrel::serial::io {
namespace {

bool TryAgain(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

}  // namespace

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

void TakeFlowControl(std::string& in, size_t from, bool& paused) {
  size_t kept = from;
  for (size_t i = from; i < in.size(); ++i) {
    if (in[i] == kXoff) {
      paused = true;
    } else if (in[i] == kXon) {
      paused = false;
    } else {
      in[kept++] = in[i];
    }
  }
  in.resize(kept);
}

}  // namespace kestrel::serial::io
