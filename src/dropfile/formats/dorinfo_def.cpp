// DORINFOx.DEF: 13 lines, the node number in the file's name (the x). The format gives no logon
// time, call count or last call; those are fixed. Written back with 12 lines, 13 when the
// board's file had a line 13; the security level and the minutes left with sign position.
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 13;

constexpr LineRule kRules[] = {
    {1, kKeptText},  // written stripped
    {2, kKeptText},
    {3, kKeptText},
    {4, kField, &C::ComPortName},  // also the port; "COM0" for a local caller
    {5, kKeptText},                // the speed is its first word
    {6, kKeptText},
    {7, kField, &C::FirstName},
    {8, kField, &C::LastName},
    {9, kField, &C::City},
    {10, kField, &C::GraphicsText},  // "0" is no colour
    {11, kSigned, &C::SecurityLevel},
    {12, kSigned, &C::TimeAllowed, &C::MinutesLeft},
    {13, kKeptText},  // written only when not empty
};
static_assert(CoversLines(kRules, kLines));

// "2400 BAUD,N,8,1" gives 2400. Boards also write the speed alone ("57600"): taken whole, or
// the caller would have no speed at all.
std::string SpeedOf(const std::string& line) {
  return line.substr(0, line.find(' '));
}

// The x of DORINFOx.DEF: the 8th of the path's last 12 characters; 1 unless a digit above 0.
int16_t NodeOf(std::string_view path) {
  const std::string_view name = path.substr(path.size() > 12 ? path.size() - 12 : 0);
  const char x = name.size() >= 8 ? name[7] : ' ';
  return x >= '1' && x <= '9' ? static_cast<int16_t>(x - '0') : 1;
}

}  // namespace

CallerRecord ReadDorinfoDef(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  rec.BaudRate = SpeedOf(lines[5]);
  // After line 5, so that "COM0" overrides the speed. "COM1" to "COM4" give 1 to 4; anything
  // else, "COM0" (local) included, gives 1.
  const int16_t port = ComPortIn(lines[4], PortColon::kNone);
  rec.ComPort = port == 0 ? 1 : port;
  if (lines[4] == "COM0") rec.BaudRate = "LOCAL";
  rec.UserName = rec.FirstName + " " + rec.LastName;
  rec.GraphicsMode = lines[10] != "0";
  rec.NodeNumber = NodeOf(in.path);
  rec.LocalDisplay = true;
  rec.PortSpeed = rec.BaudRate;
  SetLogonTime(rec, platform::HhMmText(in.now));
  rec.TimesOn = 1;
  rec.LastCallDate = "01-01-80";
  return rec;
}

std::vector<std::string> WriteDorinfoDef(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[1 - 1] = platform::Trim(lines[1 - 1]);
  if (rec.LocalMode) lines[4 - 1] = "COM0";
  if (lines[13 - 1].empty()) lines.pop_back();
  return lines;
}

}  // namespace kestrel
