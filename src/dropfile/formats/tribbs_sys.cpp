// TRIBBS.SYS: 18 lines, taken as read, blanks and all; only the few lines the door compares are
// stripped first. Written back with all 18 lines.
#include <string>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 18;

constexpr LineRule kRules[] = {
    {1, kField, &C::UserRecord},
    {2, kField, &C::UserName},  // its first word is the first name
    {3, kField, &C::Password},
    {4, kField, &C::SecurityLevel},
    {5, kWritten, &C::ExpertMode},  // read stripped
    {6, kWritten, &C::AnsiActive},  // "Y", read stripped
    {7, kField, &C::TimeAllowed, &C::MinutesLeft},
    {8, kField, &C::HomePhone},
    {9, kField, &C::City},
    {10, kField, &C::Birthdate},
    {11, kField, &C::NodeNumber},
    {12, kField, &C::ComPort},
    {13, kCode, &C::BaudRate},   // "0" for a local caller
    {14, kCode, &C::PortSpeed},  // "0": the same as the speed
    {15, kKeptText},
    {16, kWritten, &C::ErrorCorrected},  // "Y", read stripped
    {17, kKeptText},
    {18, kWritten, &C::SysopName},  // read stripped
};
static_assert(CoversLines(kRules, kLines));

bool YesFlag(const std::string& line) {
  return platform::Trim(line) == "Y";
}

std::string LocalAsZero(const std::string& speed) {
  return speed == "LOCAL" ? std::string("0") : speed;
}

}  // namespace

CallerRecord ReadTribbsSys(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  const std::string& name = lines[2];
  if (const size_t blank = name.find(' '); blank != std::string::npos) {
    rec.FirstName = name.substr(0, blank);
  }
  rec.ExpertMode = platform::Trim(lines[5]);
  rec.AnsiActive = YesFlag(lines[6]);
  rec.BaudRate = lines[13] == "0" ? "LOCAL" : lines[13];
  rec.PortSpeed = lines[14] == "0" ? rec.BaudRate : lines[14];
  rec.ErrorCorrected = YesFlag(lines[16]);
  rec.SysopName = platform::Trim(lines[18]);

  rec.LocalDisplay = true;
  SetLogonTime(rec, platform::HhMmText(in.now));
  rec.TimesOn = 1;
  rec.LastCallDate = "01-01-80";
  return rec;
}

std::vector<std::string> WriteTribbsSys(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[13 - 1] = LocalAsZero(rec.BaudRate);
  lines[14 - 1] = LocalAsZero(rec.PortSpeed);
  return lines;
}

}  // namespace kestrel
