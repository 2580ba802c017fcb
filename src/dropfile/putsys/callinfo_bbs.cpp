// CALLINFO.BBS written back: always 36 lines, the connect speed turned back into its code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/putsys.h"
#include "dropfile/text_format.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum LineWrite;

constexpr WriteRule kRules[] = {
    {1, kField, &C::UserName},
    {2, kField, &C::BaudRate},  // as its speed code below
    {3, kField, &C::City},
    {4, kField, &C::SecurityLevel},
    {5, kField, &C::MinutesLeft},
    {6, kField, &C::GraphicsText},
    {7, kField, &C::Password},
    {8, kField, &C::UserRecord},
    {9, kField, &C::MinutesUsed},
    {10, kRetained},
    {11, kRetained},
    {12, kRetained},
    {13, kField, &C::FilesToday},
    {14, kField, &C::DownloadKLimit},
    {15, kField, &C::DownloadKToday},
    {16, kRetained},
    {17, kField, &C::HomePhone},
    {18, kRetained},
    {19, kField, &C::ExpertMode},
    {20, kField, &C::Protocol},
    {21, kField, &C::LastScanDate},
    {22, kField, &C::TimesOn},
    {23, kField, &C::PageLength},
    {24, kRetained},
    {25, kField, &C::Uploads},
    {26, kField, &C::Downloads},
    {27, kRetained},
    {28, kRetained},
    {29, kField, &C::ComPortName},
    {30, kField, &C::Birthdate},
    {31, kField, &C::PortSpeed},
    {32, kRetained},
    {33, kRetained},
    {34, kRetained},
    {35, kField, &C::NodeNumber},
    {36, kRetained},
};
static_assert(LinesInOrder(kRules));

struct SpeedCode {
  std::string_view code, speed;
};

// The reader's codes: a speed without one (or a code the reader kept as read) is written as it is.
constexpr SpeedCode kSpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                                     {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

std::string CodeOf(const std::string& speed) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (speed == c.speed) return std::string(c.code);
  }
  return speed;
}

}  // namespace

void WriteCallinfoBbs(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kRules);
    lines[2 - 1] = CodeOf(rec.BaudRate);
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
