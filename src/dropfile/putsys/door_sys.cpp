// DOOR.SYS written back: 32, 33 or 52 lines, as many as the board's file carried (its lines 33
// and 34 tell), with the minutes left and the sysop's changes.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/putsys.h"
#include "dropfile/text_format.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum LineWrite;

constexpr WriteRule kRules[] = {
    {1, kField, &C::ComPortName},
    {2, kRetained},
    {3, kRetained},
    {4, kField, &C::NodeNumber},
    {5, kField, &C::PortSpeed},
    {6, kYesNo, &C::LocalDisplay},
    {7, kYesNo, &C::PrinterOn},
    {8, kYesNo, &C::PageBell},
    {9, kYesNo, &C::CallerAlarm},
    {10, kField, &C::UserName},
    {11, kField, &C::City},
    {12, kField, &C::HomePhone},
    {13, kField, &C::DataPhone},
    {14, kField, &C::Password},
    {15, kField, &C::SecurityLevel},
    {16, kField, &C::TimesOn},
    {17, kField, &C::LastCallDate},
    {18, kRetained},
    {19, kField, &C::MinutesLeft},
    {20, kField, &C::GraphicsText},
    {21, kField, &C::PageLength},
    {22, kField, &C::ExpertMode},
    {23, kRetained},
    {24, kField, &C::Conference},  // leading blanks stripped below
    {25, kField, &C::ExpirationDate},
    {26, kField, &C::UserRecord},
    {27, kField, &C::Protocol},
    {28, kField, &C::Uploads},
    {29, kField, &C::Downloads},
    {30, kField, &C::DownloadKToday},
    {31, kField, &C::DownloadKLimit},
    {32, kField, &C::Birthdate},
    {33, kRetained},
    {34, kRetained},
    {35, kRetained},
    {36, kField, &C::Alias},
    {37, kRetained},
    {38, kField, &C::ErrorCorrected},  // its own "Y" below
    {39, kRetained},
    {40, kRetained},
    {41, kRetained},
    {42, kRetained},
    {43, kField, &C::LastScanDate},
    {44, kField, &C::LogonTime},
    {45, kRetained},
    {46, kRetained},
    {47, kField, &C::FilesToday},
    {48, kField, &C::UploadK},
    {49, kField, &C::DownloadK},
    {50, kField, &C::Comment},
    {51, kRetained},
    {52, kRetained},
};
static_assert(LinesInOrder(kRules));

// The board's file ends after line 32 when its line 33 is empty, after 33 when its line 34 is.
size_t LinesToWrite(const RetainedLines& kept) {
  if (kept.Text(33).empty()) return 32;
  if (kept.Text(34).empty()) return 33;
  return std::size(kRules);
}

}  // namespace

void WriteDoorSys(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kRules);
    lines[24 - 1] = platform::TrimLeft(rec.Conference);
    // Error correction is 1, not -1, for DOOR.SYS.
    lines[38 - 1] = std::string(rec.ErrorCorrected == 1 ? "Y" : "N");
    lines.resize(LinesToWrite(rec.Retained));
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
