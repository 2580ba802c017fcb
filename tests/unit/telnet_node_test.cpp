// The telnet service's guest drop file: the lines the door reads for a guest on the node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet_node/telnet_node.h"

namespace kestrel::telnet_node {
namespace {

TEST(GuestDoorSys, FiftyTwoLinesForTheGuestOnItsNode) {
  std::tm now{};
  // tm_year counts from 1900 and tm_mon from 0, so month 11 is December and the date reads
  // 12-21-26.
  now.tm_year = 2026 - 1900;
  now.tm_mon = 11;
  now.tm_mday = 21;
  now.tm_hour = 9;
  now.tm_min = 5;
  const std::string text = GuestDoorSys(7, "Guest Caller", 45, now);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    // Stops the test before npos reaches substr and the step past the line end.
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Fatal, since the table below indexes up to lines[51].
  ASSERT_EQ(lines.size(), 52u);
  const std::pair<int, std::string> expected[] = {
      {1, "COM1:"},     {4, "7"},      {10, "Guest Caller"},
      {17, "12-21-26"}, {18, "2700"},  {19, "45"},
      {20, "GR"},       {21, "24"},    {36, "Guest Caller"},
      {43, "12-21-26"}, {44, "09:05"}, {45, "09:05"},
      {52, "0"}};
  for (const auto& [line, value] : expected) EXPECT_EQ(lines[line - 1], value) << "line " << line;
}

}  // namespace
}  // namespace kestrel::telnet_node
