// The caller's address as a log line shows it. The listener hands it over in the environment,
// so it is taken as data: only what a numeric address and port can hold reaches the log.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform {

// "203.0.113.5:51234", "[2001:db8::5]:4000" (no port when `port` is empty), or "unknown" when
// the address is empty or holds anything but hex digits, '.', ':' and '%', or the port anything
// but digits.
std::string PeerForLog(std::string_view address, std::string_view port);

}  // namespace kestrel::platform
