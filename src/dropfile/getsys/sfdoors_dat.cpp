// SFDOORS.DAT: 32 or 33 lines. The file carries no call date or logon time of day, so both come
// from the clock before the file is read; line 15 then gives the logon time's text.
#include <string>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/text_format.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;

constexpr int kLines = 33;

constexpr ReadRule kSfdoorsLines[] = {
    {1, LineRead::kField, &C::UserRecord},
    {2, LineRead::kField, &C::UserName},
    {3, LineRead::kField, &C::Password},
    {4, LineRead::kField, &C::FirstName},
    {6, LineRead::kField, &C::ComPort},
    {7, LineRead::kField, &C::TimeAllowed},
    {8, LineRead::kRetainedInt32},
    {9, LineRead::kRetainedText},
    {10, LineRead::kRetainedText},
    {11, LineRead::kField, &C::SecurityLevel},
    {12, LineRead::kField, &C::Uploads},
    {13, LineRead::kField, &C::Downloads},
    {14, LineRead::kField, &C::TimeLimit},
    {15, LineRead::kField, &C::LogonSecond},
    {16, LineRead::kRetainedInt32},
    {17, LineRead::kRetainedText},
    {18, LineRead::kRetainedText},
    {19, LineRead::kRetainedText},
    {20, LineRead::kRetainedText},
    {22, LineRead::kRetainedText},
    {23, LineRead::kRetainedText},
    {24, LineRead::kField, &C::NodeNumber},
    {25, LineRead::kRetainedInt32},
    {26, LineRead::kField, &C::FilesToday},
    {27, LineRead::kField, &C::DownloadKLimit},
    {28, LineRead::kField, &C::DownloadKToday},
    {29, LineRead::kField, &C::UploadK},
    {30, LineRead::kField, &C::DownloadK},
    {31, LineRead::kField, &C::HomePhone},
    {32, LineRead::kField, &C::City},
};

// The lines the format words its own way.
constexpr int kSpeedLine = 5;             // "0" for a local caller
constexpr int kAnsiLine = 10;             // "TRUE" for colour
constexpr int kErrorCorrectionLine = 21;  // "TRUE" for an error-correcting connection
constexpr int kLastLine = 33;             // kept only when there is one

bool IsTrue(const std::string& line) {
  return platform::ToUpper(line) == "TRUE";
}

// Today as MM-DD-YY from the clock's MM-DD-YYYY.
std::string TodayShort(Door& door) {
  const std::string today = platform::DateText(door.sys.clock.Now());
  return today.substr(0, 6) + today.substr(8, 2);
}

}  // namespace

void ReadSfdoorsDat(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kSfdoorsDat;
  Guarded(door, location::kSfdoorsDat, [&] {
    rec.LocalDisplay = -1;
    rec.LastCallDate = TodayShort(door);
    SetLogonTime(rec, CurrentHhMm(door));
    rec.TimesOn = 1;

    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kSfdoorsDat);
    ApplyReadRules(rec, lines, kSfdoorsLines);
    const std::string& speed = lines[kSpeedLine];
    rec.BaudRate = platform::NumberAtStart(speed) == 0 ? "LOCAL" : speed;
    if (IsTrue(lines[kAnsiLine])) {
      rec.AnsiActive = -1;
      rec.GraphicsMode = -1;
    }
    // Hours and minutes without leading zeros (9:05 gives "9:5"); LogonMinute stays the clock's.
    rec.LogonTime =
        std::to_string(rec.LogonSecond / 3600) + ":" + std::to_string(rec.LogonSecond % 3600 / 60);
    if (IsTrue(lines[kErrorCorrectionLine])) rec.ErrorCorrected = 1;
    if (!lines[kLastLine].empty()) rec.Retained.SetText(kLastLine, lines[kLastLine]);
  });
}

}  // namespace kestrel
