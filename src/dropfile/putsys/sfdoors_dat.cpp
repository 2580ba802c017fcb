// SFDOORS.DAT written back: 32 lines, and line 33 when the board wrote one.
#include <string>
#include <vector>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/putsys.h"
#include "dropfile/text_format.h"

namespace kestrel {
namespace {

using C = CallerRecord;

// Lines 5 and 21 hold their place here; the format's own words replace them below.
constexpr WriteRule kSfdoorsLines[] = {
    {1, LineWrite::kField, &C::UserRecord},
    {2, LineWrite::kField, &C::UserName},
    {3, LineWrite::kField, &C::Password},
    {4, LineWrite::kField, &C::FirstName},
    {5, LineWrite::kField, &C::BaudRate},
    {6, LineWrite::kField, &C::ComPort},
    {7, LineWrite::kField, &C::MinutesLeft},
    {8, LineWrite::kRetained},
    {9, LineWrite::kRetained},
    {10, LineWrite::kRetained},
    {11, LineWrite::kField, &C::SecurityLevel},
    {12, LineWrite::kField, &C::Uploads},
    {13, LineWrite::kField, &C::Downloads},
    {14, LineWrite::kField, &C::TimeLimit},
    {15, LineWrite::kField, &C::LogonSecond},
    {16, LineWrite::kRetained},
    {17, LineWrite::kRetained},
    {18, LineWrite::kRetained},
    {19, LineWrite::kRetained},
    {20, LineWrite::kRetained},
    {21, LineWrite::kField, &C::ErrorCorrected},
    {22, LineWrite::kRetained},
    {23, LineWrite::kRetained},
    {24, LineWrite::kField, &C::NodeNumber},
    {25, LineWrite::kRetained},
    {26, LineWrite::kField, &C::FilesToday},
    {27, LineWrite::kField, &C::DownloadKLimit},
    {28, LineWrite::kField, &C::DownloadKToday},
    {29, LineWrite::kField, &C::UploadK},
    {30, LineWrite::kField, &C::DownloadK},
    {31, LineWrite::kField, &C::HomePhone},
    {32, LineWrite::kField, &C::City},
};
static_assert(LinesInOrder(kSfdoorsLines));

constexpr int kSpeedLine = 5;
constexpr int kErrorCorrectionLine = 21;
constexpr int kLastLine = 33;

}  // namespace

void WriteSfdoorsDat(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kSfdoorsLines);
    lines[kSpeedLine - 1] = rec.BaudRate == "LOCAL" ? std::string("0") : rec.BaudRate;
    lines[kErrorCorrectionLine - 1] = std::string(rec.ErrorCorrected == 1 ? "TRUE" : "FALSE");
    if (const std::string last = rec.Retained.Text(kLastLine); !last.empty()) {
      lines.push_back(last);
    }
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
