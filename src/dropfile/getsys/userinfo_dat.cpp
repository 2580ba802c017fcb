// USERINFO.DAT: 19 lines read over what DOOR.SYS from the same directory gave (start-up reads
// that first), so every field this file does not give keeps the DOOR.SYS value.
#include <string>
#include <string_view>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "dropfile/text_format.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum LineRead;

constexpr int kLines = 19;

// Lines 5 and 6 need more than a table row: see ReadUserinfoDat.
constexpr ReadRule kRules[] = {
    {1, kField, &C::UserName},    {2, kField, &C::BaudRate}, {3, kRetainedText},
    {4, kRetainedText},           {6, kRetainedText},        {7, kRetainedText},
    {8, kField, &C::TimeAllowed}, {9, kRetainedText},        {10, kRetainedInt16},
    {11, kRetainedInt16},         {12, kRetainedText},       {13, kRetainedInt16},
    {14, kRetainedText},          {15, kField, &C::Alias},   {16, kRetainedText},
    {17, kRetainedInt32},         {18, kRetainedInt32},      {19, kField, &C::LastScanDate},
};

static_assert(ReadRulesInOrder(kRules, kLines));

}  // namespace

void ReadUserinfoDat(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kUserinfoDat;
  Guarded(door, location::kUserinfoDat, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kUserinfoDat);
    // What this file keeps is what the write-back needs: DOOR.SYS is not written for this type.
    rec.Retained.Clear();
    ApplyReadRules(rec, lines, kRules);
    rec.ErrorCorrected = lines[5] == "Y" ? 1 : 0;
    SetLogonTime(rec, platform::Trim(std::string_view(lines[6]).substr(0, 5)));
  });
}

}  // namespace kestrel
