// TRIBBS.SYS: 18 lines, taken as read, blanks and all; only the few lines the door compares are
// stripped first.
#include <string>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/text_format.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;

constexpr int kLines = 18;

constexpr ReadRule kTribbsLines[] = {
    {1, LineRead::kField, &C::UserRecord},  {2, LineRead::kField, &C::UserName},
    {3, LineRead::kField, &C::Password},    {4, LineRead::kField, &C::SecurityLevel},
    {7, LineRead::kField, &C::TimeAllowed}, {8, LineRead::kField, &C::HomePhone},
    {9, LineRead::kField, &C::City},        {10, LineRead::kField, &C::Birthdate},
    {11, LineRead::kField, &C::NodeNumber}, {12, LineRead::kField, &C::ComPort},
    {15, LineRead::kRetainedText},          {17, LineRead::kRetainedText},
};

// The lines the format words its own way.
constexpr int kUserNameLine = 2;
constexpr int kExpertLine = 5;            // stripped
constexpr int kAnsiLine = 6;              // "Y", stripped
constexpr int kSpeedLine = 13;            // "0" for a local caller
constexpr int kPortSpeedLine = 14;        // "0": the same as the speed
constexpr int kErrorCorrectionLine = 16;  // "Y", stripped
constexpr int kSysopLine = 18;            // stripped

int16_t YesFlag(const std::string& line) {
  return platform::Trim(line) == "Y" ? -1 : 0;
}

}  // namespace

void ReadTribbsSys(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kTribbsSys;
  Guarded(door, location::kTribbsSys, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kTribbsSys, false);
    ApplyReadRules(rec, lines, kTribbsLines);
    const std::string& name = lines[kUserNameLine];
    if (const size_t blank = name.find(' '); blank != std::string::npos) {
      rec.FirstName = name.substr(0, blank);
    }
    rec.ExpertMode = platform::Trim(lines[kExpertLine]);
    rec.AnsiActive = YesFlag(lines[kAnsiLine]);
    rec.BaudRate = lines[kSpeedLine] == "0" ? "LOCAL" : lines[kSpeedLine];
    rec.PortSpeed = lines[kPortSpeedLine] == "0" ? rec.BaudRate : lines[kPortSpeedLine];
    rec.ErrorCorrected = YesFlag(lines[kErrorCorrectionLine]);
    rec.SysopName = platform::Trim(lines[kSysopLine]);

    rec.LocalDisplay = -1;
    SetLogonTime(rec, CurrentHhMm(door));
    rec.TimesOn = 1;
    rec.LastCallDate = "01-01-80";
  });
}

}  // namespace kestrel
