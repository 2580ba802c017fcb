// The caller's address as a log line shows it. The listener hands it over in the environment,
// so it is taken as data: only what a numeric address and port can hold reaches the log.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// "203.0.113.5:51234", "[2001:db8::5]:4000" (no port when `port` is empty), or "unknown" when
// the address is empty or holds anything but hex digits, '.', ':' and '%', or the port anything
// but digits.
std::string PeerForLog(std::string_view address, std::string_view port);

// The caller's address as systemd gives it to a service of a socket with Accept=yes
// (REMOTE_ADDR, REMOTE_PORT), else as socat does (SOCAT_PEERADDR, SOCAT_PEERPORT), through
// PeerForLog; `get` reads a variable.
using VariableReader = std::function<std::optional<std::string>(const char* name)>;
std::string ListenersPeer(const VariableReader& get);

}  // namespace kestrel::platform
