#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/environment.h"
#include "platform/file_handles.h"

namespace kestrel::platform {

SystemLog::SystemLog(const Environment& env) {
  const std::optional<std::string> setting = env.Get("KESTREL_SYSLOG");
  if (!setting || setting->empty()) {
    socket_ = "/dev/log";
  } else if (*setting != "off") {
    socket_ = *setting;
  }
}

void SystemLog::Say(LogLevel level, const LocalTime& now, std::string_view message) const {
  sockaddr_un address{};
  if (socket_.empty() || socket_.size() >= sizeof(address.sun_path)) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  const file_io::Fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return;
  const std::string datagram = LogDatagram(level, now, static_cast<int>(::getpid()), message);
  // Nothing to do when the log is not there or full: the line is also on PORTER.ERR or
  // standard error.
  (void)::sendto(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

std::string LogDatagram(LogLevel level, const LocalTime& now, int pid, std::string_view message) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
  char head[64];
  std::snprintf(head, sizeof(head), "<%d>%s %2d %02d:%02d:%02d kestrel-almanac[%d]: ",
                LOG_DAEMON | static_cast<int>(level), kMonths[month], now.day, now.hour, now.minute,
                now.second, pid);
  std::string datagram = head;
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    datagram += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  return datagram;
}

}  // namespace kestrel::platform
