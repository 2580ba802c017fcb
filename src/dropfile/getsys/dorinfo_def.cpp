// DORINFOx.DEF: 13 lines, the node number in the file's name (the x). The format gives no
// logon time, call count or last call; those are fixed.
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

constexpr int kLines = 13;

// Lines 4, 5, 8 and 10 need more than a table row: see ReadDorinfoDef.
constexpr ReadRule kRules[] = {
    {1, kRetainedText},
    {2, kRetainedText},
    {3, kRetainedText},
    {4, kField, &C::ComPortName},
    {5, kRetainedText},
    {6, kRetainedText},
    {7, kField, &C::FirstName},
    {8, kField, &C::LastName},
    {9, kField, &C::City},
    {10, kField, &C::GraphicsText},
    {11, kField, &C::SecurityLevel},
    {12, kField, &C::TimeAllowed},
    {13, kRetainedText},
};

static_assert(ReadRulesInOrder(kRules, kLines));

// "2400 BAUD,N,8,1" gives 2400. Boards also write the speed alone ("57600"): taken whole, or
// the caller would have no speed at all.
std::string SpeedOf(const std::string& line) {
  return line.substr(0, line.find(' '));
}

// "COM1" to "COM4" give 1 to 4; anything else, "COM0" (local) included, gives 1.
int16_t PortOf(std::string_view line) {
  if (line.size() == 4 && line.substr(0, 3) == "COM" && line[3] >= '1' && line[3] <= '4') {
    return static_cast<int16_t>(line[3] - '0');
  }
  return 1;
}

// The x of DORINFOx.DEF: the 8th of the path's last 12 characters; 1 unless a digit above 0.
int16_t NodeOf(std::string_view path) {
  const std::string_view name = path.substr(path.size() > 12 ? path.size() - 12 : 0);
  const char x = name.size() >= 8 ? name[7] : ' ';
  return x >= '1' && x <= '9' ? static_cast<int16_t>(x - '0') : 1;
}

}  // namespace

void ReadDorinfoDef(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kDorinfoDef;
  Guarded(door, location::kDorinfoDef, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kDorinfoDef);
    ApplyReadRules(rec, lines, kRules);
    rec.BaudRate = SpeedOf(lines[5]);
    // After line 5, so that "COM0" overrides the speed.
    rec.ComPort = PortOf(lines[4]);
    if (lines[4] == "COM0") rec.BaudRate = "LOCAL";
    rec.UserName = rec.FirstName + " " + rec.LastName;
    rec.GraphicsMode = lines[10] == "0" ? 0 : -1;
    rec.NodeNumber = NodeOf(rec.DropFilePath);
    rec.LocalDisplay = -1;
    rec.PortSpeed = rec.BaudRate;
    SetLogonTime(rec, CurrentHhMm(door));
    rec.TimesOn = 1;
    rec.LastCallDate = "01-01-80";
  });
}

}  // namespace kestrel
