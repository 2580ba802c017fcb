// TRIBBS.SYS written back: always 18 lines.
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

constexpr WriteRule kTribbsLines[] = {
    {1, LineWrite::kField, &C::UserRecord},
    {2, LineWrite::kField, &C::UserName},
    {3, LineWrite::kField, &C::Password},
    {4, LineWrite::kField, &C::SecurityLevel},
    {5, LineWrite::kField, &C::ExpertMode},
    {6, LineWrite::kYesNo, &C::AnsiActive},
    {7, LineWrite::kField, &C::MinutesLeft},
    {8, LineWrite::kField, &C::HomePhone},
    {9, LineWrite::kField, &C::City},
    {10, LineWrite::kField, &C::Birthdate},
    {11, LineWrite::kField, &C::NodeNumber},
    {12, LineWrite::kField, &C::ComPort},
    {13, LineWrite::kField, &C::BaudRate},
    {14, LineWrite::kField, &C::PortSpeed},
    {15, LineWrite::kRetained},
    {16, LineWrite::kYesNo, &C::ErrorCorrected},
    {17, LineWrite::kRetained},
    {18, LineWrite::kField, &C::SysopName},
};
static_assert(LinesInOrder(kTribbsLines));

// The two speed lines say "0" for a local caller.
constexpr int kSpeedLines[] = {13, 14};

std::string LocalAsZero(const std::string& speed) {
  return speed == "LOCAL" ? std::string("0") : speed;
}

}  // namespace

void WriteTribbsSys(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kTribbsLines);
    for (int line : kSpeedLines) lines[line - 1] = LocalAsZero(lines[line - 1]);
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
