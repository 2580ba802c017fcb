// The system log (the journal under systemd): what ends the door and how each call ended, said
// there whatever standard error is, since on a board's pseudo-terminal standard error is the
// caller's. One datagram a line to the log's socket, sent without waiting: a stuck or missing
// log never holds the door.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kestrel::platform {

class Environment;

enum class LogLevel { kError = 3, kWarning = 4, kInfo = 6 };

class SystemLog {
 public:
  // KESTREL_SYSLOG: "off" for none, else the datagram socket to send to (default /dev/log).
  explicit SystemLog(const Environment& env);
  void Say(LogLevel level, const LocalTime& now, std::string_view message) const;

 private:
  std::string socket_;  // empty when off
};

// One datagram: "<PRI>Mmm dd hh:mm:ss kestrel-almanac[PID]: MESSAGE", facility daemon, control
// characters of the message shown as '?', so that one line stays one line.
std::string LogDatagram(LogLevel level, const LocalTime& now, int pid, std::string_view message);

}  // namespace kestrel::platform
