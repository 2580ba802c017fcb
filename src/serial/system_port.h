// The real serial driver: picks a back end at each OpenPort and forwards to it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "serial/line.h"
#include "serial/port.h"
#include "serial/telnet.h"

namespace kestrel::platform {
class Environment;
class StopSignal;
}  // namespace kestrel::platform

namespace kestrel::serial {

// What a test may change; the door uses the defaults.
struct PortOptions {
  int board_input_fd = 0;  // the board's connection ("FD")
  int board_output_fd = 1;
  int send_stall_ms = 60000;  // a send that makes no progress this long loses the carrier
  int drain_ms = 5000;        // ClosePort's wait for queued output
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
  int ReadChar() override;
  int CharWaiting() override;
  void PurgeInput() override;
  int NoCarrier() override;
  void Wait(int console_fd, int timeout_ms) override;
  bool CarrierLostRaised() const override;

 private:
  // One poll of the line (unless lost), for room too when `want_room`, and of the console;
  // takes in what the line reports.
  void Poll(int console_fd, int timeout_ms, bool want_room);
  void Pull();
  void SendBytes(std::string_view bytes);
  // Reads what the line has now and decodes it into `to`; false once the line is gone.
  // `raw_count`, when given, is set to the bytes read before decoding (telnet only).
  bool ReadDecoded(std::string& to, size_t* raw_count = nullptr);
  // Sends the telnet answers without waiting; what does not fit goes with the next send.
  void SendAnswers();
  void MarkLost() { lost_ = true; }
  // The line's own carrier (DCD) and no hang-up signalled.
  bool CarrierPresent();
  bool Buffered() const { return head_ < in_.size(); }
  bool OutputPaused() const { return line_->OutputPaused() || caller_paused_; }

  const platform::Environment& env_;
  const platform::StopSignal& stop_;
  PortOptions options_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<TelnetStage> telnet_;  // kept over a re-open of the same line
  int telnet_fd_ = -1;                   // the line it speaks on
  std::string answers_;                  // telnet answers not yet sent
  bool caller_paused_ = false;           // an XOFF in the decoded telnet input
  bool sending_ = false;                 // inside SendText
  bool lost_ = false;                    // sticky until the next OpenPort
  std::string in_;                       // received and not yet read, from head_ on
  size_t head_ = 0;
  // When a ReadChar last asked the line and found nothing.
  std::chrono::steady_clock::time_point found_nothing_at_{};
};

}  // namespace kestrel::serial
