// DOOR.SYS: 52 lines, most of them a named field of the caller record; the others are kept by
// line number so that the write-back puts them back in place.
#include <string>
#include <string_view>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "dropfile/text_format.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum LineRead;

constexpr int kLines = 52;

// Lines 1, 17, 20, 38 and 44 need more than a table row: see ReadDoorSys.
constexpr ReadRule kRules[] = {
    {1, kField, &C::ComPortName},
    {2, kField, &C::BaudRate},
    {2, kRetainedText},
    {3, kRetainedInt16},
    {4, kField, &C::NodeNumber},
    {5, kField, &C::PortSpeed},
    {6, kFlagY, &C::LocalDisplay},
    {7, kFlagY, &C::PrinterOn},
    {8, kFlagY, &C::PageBell},
    {9, kFlagY, &C::CallerAlarm},
    {10, kField, &C::UserName},
    {11, kField, &C::City},
    {12, kField, &C::HomePhone},
    {13, kField, &C::DataPhone},
    {14, kField, &C::Password},
    {15, kField, &C::SecurityLevel},
    {16, kField, &C::TimesOn},
    {18, kRetainedText},
    {19, kField, &C::TimeAllowed},
    {20, kField, &C::GraphicsText},
    {21, kField, &C::PageLength},
    {22, kField, &C::ExpertMode},
    {23, kRetainedText},
    {24, kField, &C::Conference},
    {25, kField, &C::ExpirationDate},
    {26, kField, &C::UserRecord},
    {27, kField, &C::Protocol},
    {28, kField, &C::Uploads},
    {29, kField, &C::Downloads},
    {30, kField, &C::DownloadKToday},
    {31, kField, &C::DownloadKLimit},
    {32, kField, &C::Birthdate},
    {33, kRetainedText},
    {34, kRetainedText},
    {35, kRetainedText},
    {36, kField, &C::Alias},
    {37, kRetainedText},
    {39, kRetainedText},
    {40, kRetainedText},
    {41, kRetainedInt16},
    {42, kRetainedInt16},
    {43, kField, &C::LastScanDate},
    {45, kRetainedText},
    {46, kRetainedInt16},
    {47, kField, &C::FilesToday},
    {48, kField, &C::UploadK},
    {49, kField, &C::DownloadK},
    {50, kField, &C::Comment},
    {51, kRetainedInt16},
    {52, kRetainedInt16},
};

static_assert(ReadRulesInOrder(kRules, kLines));

// Only "COM1:" to "COM4:" name a port; 0 for anything else.
int16_t PortOf(std::string_view line) {
  if (line.size() != 5 || line.substr(0, 3) != "COM" || line[4] != ':') return 0;
  return line[3] >= '1' && line[3] <= '4' ? static_cast<int16_t>(line[3] - '0') : 0;
}

// MM/DD/YY (or any separator, any year length) as MM-DD-YY: characters 1-2, 4-5 and the last
// two, whatever the line holds.
std::string DateOf(std::string_view line) {
  const std::string_view month = line.substr(0, 2);
  const std::string_view day = line.size() > 3 ? line.substr(3, 2) : std::string_view();
  const std::string_view year = line.substr(line.size() > 2 ? line.size() - 2 : 0);
  return std::string(month) + "-" + std::string(day) + "-" + std::string(year);
}

}  // namespace

void ReadDoorSys(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kDoorSys;
  Guarded(door, location::kDoorSys, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kDoorSys);
    ApplyReadRules(rec, lines, kRules);
    // After line 2, so that a line 1 naming no port overrides the speed.
    rec.ComPort = PortOf(lines[1]);
    if (rec.ComPort == 0) rec.BaudRate = "LOCAL";
    rec.LastCallDate = DateOf(lines[17]);
    rec.GraphicsMode = lines[20] == "GR" ? -1 : 0;
    rec.ErrorCorrected = lines[38] == "Y" ? 1 : 0;
    SetLogonTime(rec, lines[44].empty() ? CurrentHhMm(door) : lines[44]);
  });
}

}  // namespace kestrel
