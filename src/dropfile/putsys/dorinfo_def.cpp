// DORINFOx.DEF written back: 12 lines, 13 when the board's file had a line 13; the security
// level and the minutes left with sign position.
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
    {1, kRetained},  // stripped below
    {2, kRetained},
    {3, kRetained},
    {4, kField, &C::ComPortName},  // "COM0" below for a local caller
    {5, kRetained},
    {6, kRetained},
    {7, kField, &C::FirstName},
    {8, kField, &C::LastName},
    {9, kField, &C::City},
    {10, kField, &C::GraphicsText},
    {11, kSigned, &C::SecurityLevel},
    {12, kSigned, &C::MinutesLeft},
    {13, kRetained},  // only when not empty
};
static_assert(LinesInOrder(kRules));

}  // namespace

void WriteDorinfoDef(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    std::vector<std::string> lines = ApplyWriteRules(rec, kRules);
    lines[1 - 1] = platform::Trim(lines[1 - 1]);
    if (rec.LocalMode == 1) lines[4 - 1] = "COM0";
    if (lines[13 - 1].empty()) lines.pop_back();
    WriteDropFileLines(door, rec.DropFilePath, lines);
  });
}

}  // namespace kestrel
