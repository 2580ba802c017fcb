/*
 * Picks one listener's address and port from the environment, then lets them into a log line only
 * if their length and every character pass. Unset variables read as empty, so with no address the
 * result is "unknown".
 */
#include "platform/peer_address.h"

namespace kestrel::platform {
namespace {

// Longer than any numeric address with a scope: not one.
constexpr size_t kLongestAddress = 64;
// The highest port, 65535, has five digits.
constexpr size_t kLongestPort = 5;

bool AddressCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
         c == ':' || c == '%';
}

// True for empty text, which lets an empty port through.
bool AllOf(std::string_view text, bool (*ok)(char)) {
  for (char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

}  // namespace

std::string PeerForLog(std::string_view address, std::string_view port) {
  if (address.empty() || address.size() > kLongestAddress || !AllOf(address, AddressCharacter) ||
      port.size() > kLongestPort || !AllOf(port, [](char c) { return c >= '0' && c <= '9'; })) {
    return "unknown";
  }
  std::string peer;
  if (address.find(':') != std::string_view::npos) {
    // Brackets keep the address's own colons apart from the one before the port.
    peer.append(1, '[').append(address).append(1, ']');
  } else {
    peer.append(address);
  }
  if (!port.empty()) peer.append(1, ':').append(port);
  return peer;
}

std::string ListenersPeer(const VariableReader& get) {
  const auto read = [&](const char* name) { return get(name).value_or(""); };
  // The address alone decides for both variables, so one listener's address never gets the other's
  // port.
  const bool systemd = !read("REMOTE_ADDR").empty();
  return PeerForLog(read(systemd ? "REMOTE_ADDR" : "SOCAT_PEERADDR"),
                    read(systemd ? "REMOTE_PORT" : "SOCAT_PEERPORT"));
}

}  // namespace kestrel::platform
