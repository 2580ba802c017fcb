#include "serial/system_port.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "platform/signals.h"

namespace kestrel::serial {
namespace {

using Clock = std::chrono::steady_clock;

// How often a stalled send looks at the signals and DCD, which poll does not report.
constexpr int kWatchSliceMs = 100;
// Input the door has not read beyond this is dropped, as a UART overrun would.
constexpr size_t kMaxBuffered = 64 * 1024;
// Output is gathered into writes of up to this many bytes, and what keeps coming is sent at
// least this often: a burst costs one write, not one for each piece of it.
constexpr size_t kGatherBytes = 64 * 1024;
constexpr auto kGatherTime = std::chrono::milliseconds(20);
// What a poll of the line found stands this long for the carrier's question, and for a read
// that finds nothing buffered: a flood of bytes, or a loop of short steps, does not poll the
// line once for every byte.
constexpr int kCarrierLookMs = 10;
constexpr int kFreshLookMs = 1;

constexpr short kInputGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
constexpr short kOutputGone = POLLHUP | POLLERR | POLLNVAL;

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

SystemPort::SystemPort(const platform::Environment& env, const platform::StopSignal& stop,
                       PortOptions options)
    : env_(env), stop_(stop), options_(options) {}

SystemPort::~SystemPort() {
  ClosePort();
}

bool SystemPort::OpenPort(int16_t port, const LineChoice& choice) {
  ClosePort();
  lost_ = false;
  if (port == 0 && choice.connection != Connection::kInherited) {
    line_ = OpenNullLine();
    return choice.connection == Connection::kDevice;
  }
  const CallerFlow flow = choice.telnet == Telnet::kOff ? CallerFlow::kTaken : CallerFlow::kLeft;
  int fd = -1;  // what a telnet session speaks on
  switch (choice.connection) {
    case Connection::kBoard:
      line_ = OpenBoardLine(options_.board_input_fd, options_.board_output_fd, flow);
      if (line_ == nullptr) return false;
      fd = options_.board_input_fd;
      break;
    case Connection::kInherited:
      line_ = OpenInheritedLine(choice.fd, choice.socket, flow);
      fd = choice.fd;
      break;
    case Connection::kDevice:
      line_ = OpenDeviceLine(port, env_);
      break;
  }
  if (choice.telnet == Telnet::kOff) {
    telnet_.reset();
  } else {
    line_ = OpenTelnetLine(std::move(line_), choice.telnet, fd, telnet_);
  }
  return true;
}

void SystemPort::ClosePort() {
  Flush();
  in_.clear();
  head_ = 0;
  held_since_.reset();
  stalled_since_.reset();
  looked_at_ = {};
  if (!line_) return;
  line_->Close(lost_ ? 0 : options_.drain_ms);  // with the carrier gone nobody takes the rest
  line_.reset();
}

void SystemPort::SendText(std::string_view text) {
  if (!line_ || lost_ || text.empty()) return;
  if (out_.size() + text.size() > kGatherBytes) Flush();
  if (text.size() >= kGatherBytes) {
    SendNow(text);
    return;
  }
  if (out_.empty()) out_since_ = Clock::now();
  out_.append(text);
  FlushIfDue();
}

void SystemPort::AckAtOnce(bool on) {
  if (line_) line_->AckAtOnce(on);
}

void SystemPort::FlushIfDue() {
  if (!out_.empty() && Clock::now() - out_since_ >= kGatherTime) Flush();
}

void SystemPort::Flush() {
  if (out_.empty()) return;
  SendNow(out_);
  out_.clear();
}

size_t SystemPort::SendUntilHeard(std::string_view text, int console_fd) {
  Flush();
  return SendNow(text, console_fd, true);
}

size_t SystemPort::SendNow(std::string_view text, int console_fd, bool until_heard) {
  if (!line_ || lost_) return text.size();
  Poll(-1, 0, false);  // an XOFF or a hang-up that came in since the last look
  const size_t sent = lost_ ? 0 : SendBytes(text, console_fd, until_heard);
  return lost_ ? text.size() : sent;  // a line gone takes the rest too
}

size_t SystemPort::SendBytes(std::string_view text, int console_fd, bool until_heard) {
  const uint64_t heard_before = heard_;
  size_t sent = 0;
  while (sent < text.size() && !lost_) {
    if (!line_->OutputPaused()) {
      const ssize_t n = line_->Write(text.substr(sent));
      if (n < 0) {
        MarkLost();
        break;
      }
      if (n > 0) {
        sent += static_cast<size_t>(n);
        stalled_since_.reset();
        continue;
      }
    }
    // Stalled: by XOFF (the kernel's or ours), full buffers or a stuck line. A door about to end
    // (asked to, or hung up) gives up the rest, as a line gone would: it ends at its next step.
    if (stop_.Requested()) {
      MarkLost();
      break;
    }
    // The stall is the line's, not this call's: sends cut short by a caller who types and never
    // reads add up.
    if (!stalled_since_) stalled_since_ = Clock::now();
    const int left = options_.send_stall_ms - MsSince(*stalled_since_);
    if (left <= 0) {
      MarkLost();
      break;
    }
    const bool console_input =
        Poll(until_heard ? console_fd : -1, std::min(left, kWatchSliceMs), !line_->OutputPaused());
    if (until_heard && (console_input || heard_ != heard_before)) break;
  }
  return sent;
}

int SystemPort::ReadChar() {
  // A loop that reads between short steps (a picture's blocks) would ask the line thousands of
  // times a second; within a moment of the last look the answer stays what it found.
  if (!Buffered() && line_ && !lost_) {
    if (LookedWithin(kFreshLookMs)) return 0;
    Poll(-1, 0, false);
  }
  if (!Buffered()) return 0;
  return static_cast<unsigned char>(in_[head_++]);
}

int SystemPort::CharWaiting() {
  if (!line_ || lost_) return 0;
  // Bytes already held answer at once: reading the line for every byte taken would make each
  // byte of a flood cost a whole block read and scanned. A hang-up signalled counts at once,
  // a dropped DCD or the line's own end at the next look.
  if (!Buffered()) {
    Poll(-1, 0, false);
  } else if (stop_.HungUp()) {
    MarkLost();
  } else if (!LookedWithin(kCarrierLookMs)) {
    Poll(-1, 0, false);
  }
  return !lost_ && Buffered() ? 1 : 0;
}

void SystemPort::PurgeInput() {
  in_.clear();
  head_ = 0;
  if (line_ && !lost_ && !line_->Purge()) MarkLost();
}

int SystemPort::NoCarrier() {
  if (line_ && !lost_) {
    if (stop_.HungUp()) {
      MarkLost();
    } else if (!LookedWithin(kCarrierLookMs)) {
      Poll(-1, 0, false);
    }
  }
  return lost_ ? 1 : 0;
}

void SystemPort::Wait(int console_fd, int timeout_ms) {
  Flush();
  if (Buffered() && !lost_) return;
  // A modem's DCD is asked often enough that its drop ends the door as soon as a hang-up would.
  constexpr int kCarrierAskMs = 250;
  if (line_ && !lost_ && line_->CarrierNeedsAsking() &&
      (timeout_ms < 0 || timeout_ms > kCarrierAskMs)) {
    timeout_ms = kCarrierAskMs;
  }
  Poll(console_fd, timeout_ms, false);
}

bool SystemPort::CarrierLostRaised() const {
  return lost_;
}

bool SystemPort::OnSocket() const {
  struct stat st {};
  return line_ && fstat(line_->InputFd(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SystemPort::Reaches(int fd) const {
  if (!line_) return false;
  const int in_fd = line_->InputFd();
  const int out_fd = line_->OutputFd();
  return (in_fd >= 0 && SameConnection(fd, in_fd)) || (out_fd >= 0 && SameConnection(fd, out_fd));
}

TerminalFacts SystemPort::Terminal() const {
  return line_ ? line_->Terminal() : TerminalFacts{};
}

bool SystemPort::CallerSilent() const {
  return line_ && line_->Silent();
}

bool SystemPort::Poll(int console_fd, int timeout_ms, bool want_room) {
  pollfd fds[3];
  nfds_t count = 0;
  int in_at = -1;
  int out_at = -1;
  bool held = false;
  // A line at end of file or hung up is left out: poll would return at once for ever.
  if (line_ && !lost_) {
    WatchHold();
    held = held_since_.has_value();
    if (held) {
      // The caller who reads nothing is given as long as a stalled send, and no longer.
      const int left = std::max(0, options_.send_stall_ms - MsSince(*held_since_));
      timeout_ms = timeout_ms < 0 ? left : std::min(timeout_ms, left);
    }
    // Held input would be reported at once and never taken: room lets it go on, unless the
    // caller's XOFF keeps the output where it is.
    const short input = held ? 0 : POLLIN;
    const short room = want_room || (held && !line_->OutputPaused()) ? POLLOUT : 0;
    const int in_fd = line_->InputFd();
    const int out_fd = line_->OutputFd();
    if (in_fd >= 0) {
      in_at = static_cast<int>(count);
      fds[count++] = {in_fd, static_cast<short>(input | POLLRDHUP | (out_fd < 0 ? room : 0)), 0};
    }
    if (out_fd >= 0) {
      out_at = static_cast<int>(count);
      fds[count++] = {out_fd, room, 0};  // POLLERR and POLLHUP come unasked
    }
  }
  int console_at = -1;
  if (console_fd >= 0) {
    console_at = static_cast<int>(count);
    fds[count++] = {console_fd, POLLIN, 0};
  }
  const int ready = poll(count > 0 ? fds : nullptr, count, timeout_ms);
  const bool console_input = ready > 0 && console_at >= 0 && fds[console_at].revents != 0;
  if (!line_ || lost_) return console_input;
  looked_at_ = Clock::now();

  const short in_ev = ready > 0 && in_at >= 0 ? fds[in_at].revents : 0;
  const short out_ev = ready > 0 && out_at >= 0 ? fds[out_at].revents : 0;
  const bool room_came = held && ((in_ev | out_ev) & POLLOUT) != 0;
  // What came before an end is taken in first.
  if ((in_ev & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0 || room_came) Pull();
  if ((in_ev & kInputGone) != 0 || (out_ev & kOutputGone) != 0) MarkLost();
  if (!lost_ && held_since_ && MsSince(*held_since_) >= options_.send_stall_ms) MarkLost();
  if (!lost_ && !CarrierPresent()) MarkLost();
  return console_input;
}

bool SystemPort::LookedWithin(int ms) const {
  return Clock::now() - looked_at_ < std::chrono::milliseconds(ms);
}

void SystemPort::WatchHold() {
  if (!line_->InputHeld()) {
    held_since_.reset();
  } else if (!held_since_) {
    held_since_ = Clock::now();
  }
}

bool SystemPort::CarrierPresent() {
  return !stop_.HungUp() && line_->Carrier();
}

void SystemPort::Pull() {
  if (head_ == in_.size()) {
    in_.clear();
    head_ = 0;
  } else if (head_ >= 4096) {
    in_.erase(0, head_);
    head_ = 0;
  }
  const size_t before = in_.size();
  if (!line_->Read(in_)) MarkLost();
  heard_ += in_.size() - before;
  if (in_.size() - head_ > kMaxBuffered) in_.resize(head_ + kMaxBuffered);
  WatchHold();
}

}  // namespace kestrel::serial
