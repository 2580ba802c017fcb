/*
 * Runs a table of address and port pairs through PeerForLog and compares the text meant for the
 * log, from numeric addresses that pass to input that must come back as the bare word unknown.
 */
#include "platform/peer_address.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(PeerForLog, OnlyWhatANumericAddressAndPortHoldReachesTheLog) {
  struct Case {
    std::string_view address, port, logged;
  };
  // An address with colons is bracketed even when the port is empty; one bad part, such as port
  // 123456, turns the whole result into unknown.
  const Case cases[] = {
      {"203.0.113.5", "51234", "203.0.113.5:51234"},
      {"2001:db8::5", "4000", "[2001:db8::5]:4000"},
      {"fe80::1%2", "", "[fe80::1%2]"},
      {"::FFFF:203.0.113.5", "23", "[::FFFF:203.0.113.5]:23"},
      {"", "51234", "unknown"},
      // A second log line forged, an escape sequence for the sysop's terminal, a name.
      {"203.0.113.5\nkestrel-telnet-node: node 9: call from x", "1", "unknown"},
      {"203.0.113.5\x1b[2J", "1", "unknown"},
      {"evil.example", "1", "unknown"},
      {"203.0.113.5", "51234\n", "unknown"},
      {"203.0.113.5", "123456", "unknown"},
      {std::string_view("1111111111111111111111111111111111111111111111111111111111111111111"), "",
       "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerForLog(c.address, c.port), c.logged) << c.address;
  }
}

}  // namespace
}  // namespace kestrel::platform
