// The real serial driver: picks a back end at each OpenPort and forwards to it.
#pragma once

#include <memory>

#include "serial/line.h"
#include "serial/port.h"

namespace kestrel::platform {
class Environment;
}

namespace kestrel::serial {

class SystemPort final : public SerialPort {
 public:
  explicit SystemPort(const platform::Environment& env);
  ~SystemPort() override;

  void OpenPort(int16_t port, int16_t& extra, int16_t data_bits, int16_t parity, int32_t speed,
                int16_t flow, int16_t use_fossil) override;
  void ClosePort() override;
  void SendText(std::string_view text) override;
  int ReadChar() override;
  int CharWaiting() override;
  void PurgeInput() override;
  int NoCarrier() override;
  void Wait(int console_fd, int timeout_ms) override;
  bool CarrierLostRaised() const override;

 private:
  const platform::Environment& env_;
  std::unique_ptr<Line> line_;
};

}  // namespace kestrel::serial
