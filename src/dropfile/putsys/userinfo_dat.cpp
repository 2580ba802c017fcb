// USERINFO.DAT written back: 19 lines with the minutes left. DOOR.SYS, read before it, is left
// as the board wrote it.
#include <cstdint>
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
    {1, kField, &C::UserName},
    {2, kField, &C::BaudRate},  // "LOCAL" too
    {3, kRetained},
    {4, kRetained},
    {5, kField, &C::ErrorCorrected},  // its own "Y" below
    {6, kRetained},
    {7, kRetained},
    {8, kField, &C::MinutesLeft},
    {9, kRetained},
    {10, kRetained},
    {11, kRetained},
    {12, kRetained},
    {13, kRetained},
    {14, kRetained},
    {15, kField, &C::Alias},
    {16, kRetained},
    {17, kRetained},
    {18, kRetained},
    {19, kField, &C::LastScanDate},  // stripped below
};
static_assert(LinesInOrder(kRules));

}  // namespace

void WriteUserinfoDat(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kRules);
    // Error correction is 1, not -1, as for DOOR.SYS.
    lines[5 - 1] = std::string(rec.ErrorCorrected == 1 ? "Y" : "N");
    lines[19 - 1] = platform::Trim(rec.LastScanDate);
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
