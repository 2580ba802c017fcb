// The board's connection ("FD", the FOSSIL role): the door's standard input and output as the
// board handed them over, a tty, pipes or a socket. Inherited descriptors share their status
// flags with the board, so O_NONBLOCK is never left on them: ttys and pipes are reopened for a
// private open file description, sockets are used with MSG_DONTWAIT. Off a tty, the caller's
// XON and XOFF are handled here, as the kernel's IXON does on a tty.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/reopen.h"
#include "platform/terminal_mode.h"
#include "serial/line.h"
#include "serial/line_io.h"

namespace kestrel::serial {
namespace {

bool OpenFor(int fd, bool reading) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == (reading ? O_RDONLY : O_WRONLY);
}

// For a descriptor that stays the board's: O_NONBLOCK for one call, the board's flags after.
class NonBlockingCall {
 public:
  NonBlockingCall(int fd, bool needed) {
    if (!needed) return;
    flags_ = fcntl(fd, F_GETFL);
    if (flags_ < 0 || (flags_ & O_NONBLOCK) != 0) return;
    if (fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) == 0) fd_ = fd;
  }
  ~NonBlockingCall() {
    if (fd_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingCall(const NonBlockingCall&) = delete;
  NonBlockingCall& operator=(const NonBlockingCall&) = delete;

 private:
  int fd_ = -1;
  int flags_ = 0;
};

// One direction of the connection, or both when standard input and output are one tty or socket.
struct End {
  int fd = -1;
  bool owned = false;     // our private reopen: ours to close
  bool borrowed = false;  // the board's descriptor, which may block: see NonBlockingCall
  bool socket = false;
  bool raw = false;  // a tty the door set raw; `saved` holds the board's settings
  bool modem_lines = false;
  termios saved{};
  bool delay_was_on = false;  // a TCP socket whose small-segment delay the door turned off
  bool tcp = false;
};

// The door gathers its writes itself: the kernel holding a burst's last small segment until the
// caller acknowledges the one before (Nagle's algorithm against a delayed ACK) would only add
// tens of milliseconds to every prompt. The board's setting comes back with the line.
void SendAtOnce(End& end) {
  int domain = 0;
  socklen_t size = sizeof domain;
  if (getsockopt(end.fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
      (domain != AF_INET && domain != AF_INET6)) {
    return;
  }
  end.tcp = true;
  int no_delay = 0;
  size = sizeof no_delay;
  if (getsockopt(end.fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size) != 0 || no_delay != 0) return;
  const int on = 1;
  end.delay_was_on = setsockopt(end.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

// Takes `fd` for `end`: a private reopen when it could block, else the descriptor itself.
void Take(End& end, int fd, const struct stat& st, int mode) {
  end.fd = fd;
  end.socket = S_ISSOCK(st.st_mode);
  if (end.socket) SendAtOnce(end);
  // Only ttys and pipes can block; a regular file reopened would lose its offset.
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return;
  const int mine = platform::ReopenNonBlocking(fd, mode);
  end.owned = mine >= 0;
  end.borrowed = !end.owned;
  if (end.owned) end.fd = mine;
}

// A terminal left cooked would buffer the caller's keys until Enter and echo them.
bool MakeRaw(End& end) {
  if (end.fd < 0 || !isatty(end.fd)) return true;
  if (!platform::terminal::SetRaw(end.fd, platform::terminal::Raw::kCallersLine, end.saved)) {
    return false;
  }
  end.raw = true;
  end.modem_lines = io::ModemCarrier(end.fd) >= 0;
  return true;
}

void Release(End& end) {
  if (end.raw) platform::terminal::Restore(end.fd, end.saved);  // the board's, as it was
  if (end.delay_was_on) {
    const int off = 0;
    setsockopt(end.fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  }
  if (end.owned) close(end.fd);
  end = End{};
}

bool SameTtyOrSocket(const struct stat& a, const struct stat& b) {
  const bool ttys = S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode);
  const bool sockets = S_ISSOCK(a.st_mode) && S_ISSOCK(b.st_mode);
  return (ttys || sockets) && platform::SameEndpoint(a, b);
}

class BoardLine final : public Line {
 public:
  explicit BoardLine(CallerFlow flow) : flow_(flow) {}
  ~BoardLine() override { Close(0); }

  bool Open(int in_fd, int out_fd) {
    struct stat in_st {};
    struct stat out_st {};
    if (fstat(in_fd, &in_st) != 0 || fstat(out_fd, &out_st) != 0) return false;
    if (SameTtyOrSocket(in_st, out_st)) {
      if (S_ISSOCK(in_st.st_mode)) {
        in_.fd = in_fd;
        in_.socket = true;
        SendAtOnce(in_);
        shared_ = true;
        return true;
      }
      const int both = platform::ReopenNonBlocking(in_fd, O_RDWR);
      if (both >= 0) {
        in_.fd = both;
        in_.owned = true;
        shared_ = true;
        return MakeRaw(in_);
      }
    }
    Take(in_, in_fd, in_st, O_RDONLY);
    Take(out_, out_fd, out_st, O_WRONLY);
    return MakeRaw(in_) && MakeRaw(out_);
  }

  bool Read(std::string& in) override {
    size_t raw = 0;
    return ReadFiltered(in, raw);
  }
  ssize_t Write(std::string_view data) override {
    End& end = Out();
    NonBlockingCall call(end.fd, end.borrowed);
    return io::WriteSome(end.fd, end.socket, data);
  }
  bool OutputPaused() const override { return paused_; }
  void AckAtOnce(bool on) override {
    ack_at_once_ = on;
    if (on) AckNow();
  }

  bool Purge() override {
    if (in_.raw) {
      tcflush(in_.fd, TCIFLUSH);
      return true;
    }
    for (int pass = 0; pass < 16; ++pass) {
      std::string dropped;
      size_t raw = 0;
      if (!ReadFiltered(dropped, raw)) return false;  // an XON among them still counts
      if (raw == 0) break;
    }
    return true;
  }

  bool Carrier() override {
    for (End* end : {&in_, &out_}) {
      if (end->modem_lines && io::ModemCarrier(end->fd) != 1) return false;
    }
    return true;
  }
  bool CarrierNeedsAsking() const override { return in_.modem_lines || out_.modem_lines; }
  int InputFd() const override { return in_.fd; }
  int OutputFd() const override { return shared_ ? -1 : out_.fd; }

  void Close(int drain_ms) override {
    End& out = Out();
    if (out.raw && !io::DrainOutput(out.fd, drain_ms)) tcflush(out.fd, TCOFLUSH);
    Release(out_);  // before the input: both may be one tty set raw twice
    Release(in_);
    shared_ = false;
  }

 private:
  End& Out() { return shared_ ? in_ : out_; }

  // `raw` counts the bytes read, XON and XOFF included.
  bool ReadFiltered(std::string& in, size_t& raw) {
    const size_t from = in.size();
    bool alive = false;
    {
      NonBlockingCall call(in_.fd, in_.borrowed);
      alive = io::ReadAvailable(in_.fd, in_.socket, in);
    }
    raw = in.size() - from;
    if (raw > 0 && ack_at_once_) AckNow();
    if (!in_.raw && flow_ == CallerFlow::kTaken) io::TakeFlowControl(in, from, paused_);
    return alive;
  }

  // The kernel keeps quick acknowledgement only for a while: asked again after each read.
  void AckNow() const {
    const int on = 1;
    if (in_.tcp) setsockopt(in_.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

  End in_;
  End out_;
  const CallerFlow flow_;
  bool shared_ = false;  // in_ serves both directions
  bool paused_ = false;
  bool ack_at_once_ = false;
};

}  // namespace

bool SameConnection(int a, int b) {
  struct stat a_st {};
  struct stat b_st {};
  return fstat(a, &a_st) == 0 && fstat(b, &b_st) == 0 && platform::SameEndpoint(a_st, b_st);
}

std::string PeerName(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  std::string name;
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    if (inet_ntop(AF_INET, &in->sin_addr, host, sizeof host) == nullptr) return {};
    port = ntohs(in->sin_port);
    name = host;
  } else if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host) == nullptr) return {};
    port = ntohs(in6->sin6_port);
    name.append(1, '[').append(host).append(1, ']');
  } else {
    return {};
  }
  // Appended, not summed: GCC 12's optimiser warns of overlap in a chain of string sums.
  name.append(1, ':').append(std::to_string(port));
  return name;
}

std::unique_ptr<Line> OpenBoardLine(int in_fd, int out_fd, CallerFlow flow) {
  if (!OpenFor(in_fd, true) || !OpenFor(out_fd, false)) return nullptr;
  auto line = std::make_unique<BoardLine>(flow);
  if (!line->Open(in_fd, out_fd)) return nullptr;  // the destructor undoes a half-done open
  return line;
}

std::unique_ptr<Line> OpenInheritedLine(int fd, bool socket, CallerFlow flow) {
  const auto refuse = [fd](const char* why) {
    const std::string what = "descriptor " + std::to_string(fd) + why;
    throw platform::DoorFailure(platform::error::kBadFileNumber, what, what);
  };
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) refuse(" is not open");
  if (socket && !S_ISSOCK(st.st_mode)) refuse(" is not a socket");
  if (socket) {
    // The caller's own connection: a stream with a peer, not a listener or a datagram socket.
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
      refuse(" is not a stream socket");
    }
    size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
      refuse(" is a listening socket, not a caller's connection");
    }
    // A connection the caller already reset has no peer either: that is a hang-up, found as
    // one by the first read.
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    int pending = 0;
    size = sizeof pending;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 &&
        (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending == 0)) {
      refuse(" is a socket connected to nobody");
    }
  }
  if (!socket && !isatty(fd)) refuse(" is not a tty");
  std::unique_ptr<Line> line = OpenBoardLine(fd, fd, flow);
  if (line == nullptr) refuse(" is not open both ways or cannot be set raw");
  return line;
}

}  // namespace kestrel::serial
