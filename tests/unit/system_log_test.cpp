#include "platform/system_log.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

// One line stays one line in the log, whatever a drop file's name or a path holds.
TEST(SystemLogTest, ADatagramIsOneLineOfTheDaemonFacility) {
  const LocalTime when{.year = 2026, .month = 12, .day = 6, .hour = 9, .minute = 5, .second = 7};
  EXPECT_EQ(LogDatagram(LogLevel::kError, when, 42, "node 1: Jane\nDoe\x7f\xe9"),
            "<27>Dec  6 09:05:07 kestrel-almanac[42]: node 1: Jane?Doe?\xe9");
  EXPECT_EQ(LogDatagram(LogLevel::kInfo, when, 7, "ended").substr(0, 4), "<30>");
}

}  // namespace
}  // namespace kestrel::platform
