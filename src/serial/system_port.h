// The real serial driver: picks a back end at each OpenPort (behind the telnet line when the
// connection speaks telnet) and forwards to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/line.h"
#include "serial/port.h"
#include "serial/telnet_line.h"

namespace kestrel::platform {
class Environment;
class StopSignal;
}  // namespace kestrel::platform

namespace kestrel::serial {

// What a test may change; the door uses the defaults.
struct PortOptions {
  int board_input_fd = 0;  // the board's connection ("FD")
  int board_output_fd = 1;
  // A send that makes no progress this long loses the carrier, and so does a line that holds
  // its input this long (a caller who never reads the telnet answers).
  int send_stall_ms = 60000;
  int drain_ms = 5000;  // ClosePort's wait for queued output
};

class SystemPort final : public SerialPort {
 public:
  // `stop` tells a hang-up (the carrier gone) and a request to end (a stalled send given up).
  SystemPort(const platform::Environment& env, const platform::StopSignal& stop,
             PortOptions options = {});
  ~SystemPort() override;
  SystemPort(const SystemPort&) = delete;
  SystemPort& operator=(const SystemPort&) = delete;

  bool OpenPort(int16_t port, const LineChoice& line) override;
  void ClosePort() override;
  void SendText(std::string_view text) override;
  void Flush() override;
  void FlushIfDue() override;
  void AckAtOnce(bool on) override;
  size_t SendUntilHeard(std::string_view text, int console_fd) override;
  int ReadChar() override;
  int CharWaiting() override;
  void PurgeInput() override;
  int NoCarrier() override;
  void Wait(int console_fd, int timeout_ms) override;
  bool CarrierLostRaised() const override;
  TerminalFacts Terminal() const override;
  bool OnSocket() const override;
  bool Reaches(int fd) const override;
  bool CallerSilent() const override;

 private:
  // One poll of the line (unless lost), for room too when `want_room`, and of the console;
  // takes in what the line reports. A line that holds its input is polled for room and
  // hang-up instead of input, and pulled when room comes. True when the console has input.
  bool Poll(int console_fd, int timeout_ms, bool want_room);
  void Pull();
  // Starts or stops the clock of a line that holds its input.
  void WatchHold();
  // The count of `bytes` sent: all of them unless the line is lost, or, with `until_heard`,
  // the caller or the console was heard while the line had no room.
  size_t SendBytes(std::string_view bytes, int console_fd = -1, bool until_heard = false);
  // What has come in since the last look (an XOFF, a hang-up) seen, then `text` sent as
  // SendBytes does; a line gone counts as all of it sent.
  size_t SendNow(std::string_view text, int console_fd = -1, bool until_heard = false);
  // True when the line was last polled less than `ms` ago.
  bool LookedWithin(int ms) const;
  void MarkLost() { lost_ = true; }
  // The line's own carrier (DCD) and no hang-up signalled.
  bool CarrierPresent();
  bool Buffered() const { return head_ < in_.size(); }

  const platform::Environment& env_;
  const platform::StopSignal& stop_;
  PortOptions options_;
  std::shared_ptr<TelnetSession> telnet_;  // kept over a re-open of the same line
  std::unique_ptr<Line> line_;
  bool lost_ = false;  // sticky until the next OpenPort
  std::string in_;     // received and not yet read, from head_ on
  size_t head_ = 0;
  // When the line was last polled: what it said then stands for a moment.
  std::chrono::steady_clock::time_point looked_at_{};
  // Bytes taken in from the caller since the port was made: what tells a byte newly heard.
  uint64_t heard_ = 0;
  // Gathered for the line, and since when.
  std::string out_;
  std::chrono::steady_clock::time_point out_since_{};
  // Since when the line has taken none of the door's output; empty while it takes it.
  std::optional<std::chrono::steady_clock::time_point> stalled_since_;
  // Since when the line has held its input; empty while it takes input.
  std::optional<std::chrono::steady_clock::time_point> held_since_;
};

}  // namespace kestrel::serial
