// SFDOORS.DAT: 32 or 33 lines. The file carries no call date or logon time of day, so both come
// from the clock; line 15 then gives the logon time's text. Written back with 32 lines, and
// line 33 when the board wrote one.
#include <string>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 33;

constexpr LineRule kRules[] = {
    {1, kField, &C::UserRecord},
    {2, kField, &C::UserName},
    {3, kField, &C::Password},
    {4, kField, &C::FirstName},
    {5, kCode, &C::BaudRate},  // "0" for a local caller
    {6, kField, &C::ComPort},
    {7, kField, &C::TimeAllowed, &C::MinutesLeft},
    {8, kKeptInt32},
    {9, kKeptText},
    {10, kKeptText},  // "TRUE" for colour
    {11, kField, &C::SecurityLevel},
    {12, kField, &C::Uploads},
    {13, kField, &C::Downloads},
    {14, kField, &C::TimeLimit},
    {15, kField, &C::LogonSecond},
    {16, kKeptInt32},
    {17, kKeptText},
    {18, kKeptText},
    {19, kKeptText},
    {20, kKeptText},
    {21, kCode, &C::ErrorCorrected},  // "TRUE" or "FALSE"
    {22, kKeptText},
    {23, kKeptText},
    {24, kField, &C::NodeNumber},
    {25, kKeptInt32},
    {26, kField, &C::FilesToday},
    {27, kField, &C::DownloadKLimit},
    {28, kField, &C::DownloadKToday},
    {29, kField, &C::UploadK},
    {30, kField, &C::DownloadK},
    {31, kField, &C::HomePhone},
    {32, kField, &C::City},
    {33, kCode},  // kept only when there is one
};
static_assert(CoversLines(kRules, kLines));

bool IsTrue(const std::string& line) {
  return platform::ToUpper(line) == "TRUE";
}

}  // namespace

CallerRecord ReadSfdoorsDat(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  rec.LocalDisplay = true;
  // Today as MM-DD-YY from the clock's MM-DD-YYYY.
  const std::string today = platform::DateText(in.now);
  rec.LastCallDate = today.substr(0, 6) + today.substr(8, 2);
  SetLogonTime(rec, platform::HhMmText(in.now));
  rec.TimesOn = 1;

  ReadLines(rec, lines, kRules);
  rec.BaudRate = platform::NumberAtStart(lines[5]) == 0 ? "LOCAL" : lines[5];
  if (IsTrue(lines[10])) {
    rec.AnsiActive = true;
    rec.GraphicsMode = true;
  }
  // Hours and minutes without leading zeros (9:05 gives "9:5"); LogonMinute stays the clock's.
  rec.LogonTime =
      std::to_string(rec.LogonSecond / 3600) + ":" + std::to_string(rec.LogonSecond % 3600 / 60);
  if (IsTrue(lines[21])) rec.ErrorCorrected = true;
  if (!lines[33].empty()) rec.Retained.SetText(33, lines[33]);
  return rec;
}

std::vector<std::string> WriteSfdoorsDat(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[5 - 1] = rec.BaudRate == "LOCAL" ? std::string("0") : rec.BaudRate;
  lines[21 - 1] = rec.ErrorCorrected ? "TRUE" : "FALSE";
  lines.pop_back();  // line 33, written only when the board wrote one
  if (const std::string last = rec.Retained.Text(33); !last.empty()) lines.push_back(last);
  return lines;
}

}  // namespace kestrel
