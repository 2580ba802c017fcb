// USERINFO.DAT: 19 lines read over what DOOR.SYS from the same directory gave (start-up reads
// that first), so every field this file does not give keeps the DOOR.SYS value. Written back
// with its 19 lines and the minutes left; DOOR.SYS is left as the board wrote it.
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 19;

constexpr LineRule kRules[] = {
    {1, kField, &C::UserName},
    {2, kField, &C::BaudRate},  // "LOCAL" too
    {3, kKeptText},
    {4, kKeptText},
    {5, kField, &C::ErrorCorrected},
    {6, kKeptText},  // the logon time is its first five characters
    {7, kKeptText},
    {8, kField, &C::TimeAllowed, &C::MinutesLeft},
    {9, kKeptText},
    {10, kKeptInt16},
    {11, kKeptInt16},
    {12, kKeptText},
    {13, kKeptInt16},
    {14, kKeptText},
    {15, kField, &C::Alias},
    {16, kKeptText},
    {17, kKeptInt32},
    {18, kKeptInt32},
    {19, kField, &C::LastScanDate},  // written stripped
};
static_assert(CoversLines(kRules, kLines));

}  // namespace

CallerRecord ReadUserinfoDat(const FormatInput& in, CallerRecord rec) {
  // What this file keeps is what the write-back needs: DOOR.SYS is not written for this type.
  rec.Retained.Clear();
  ReadLines(rec, in.lines, kRules);
  SetLogonTime(rec, platform::Trim(std::string_view(in.lines[6]).substr(0, 5)));
  return rec;
}

std::vector<std::string> WriteUserinfoDat(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[19 - 1] = platform::Trim(rec.LastScanDate);
  return lines;
}

}  // namespace kestrel
