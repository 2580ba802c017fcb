// DOOR.SYS: 52 lines, most of them a named field of the caller record; the others are kept by
// line number so that the write-back puts them back in place. Written back with the minutes
// left and the sysop's changes in 32 lines when nothing follows line 32 of the board's file, in
// 33 when nothing follows line 33, else in all 52.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 52;

constexpr LineRule kRules[] = {
    {1, kField, &C::ComPortName},  // also the port: see ReadDoorSys
    {2, kFieldKept, &C::BaudRate},
    {3, kKeptInt16},
    {4, kField, &C::NodeNumber},
    {5, kField, &C::PortSpeed},
    {6, kField, &C::LocalDisplay},
    {7, kField, &C::PrinterOn},
    {8, kField, &C::PageBell},
    {9, kField, &C::CallerAlarm},
    {10, kField, &C::UserName},
    {11, kField, &C::City},
    {12, kField, &C::HomePhone},
    {13, kField, &C::DataPhone},
    {14, kField, &C::Password},
    {15, kField, &C::SecurityLevel},
    {16, kField, &C::TimesOn},
    {17, kWritten, &C::LastCallDate},  // read as MM-DD-YY
    {18, kKeptText},
    {19, kField, &C::TimeAllowed, &C::MinutesLeft},
    {20, kField, &C::GraphicsText},  // "GR" is colour
    {21, kField, &C::PageLength},
    {22, kField, &C::ExpertMode},
    {23, kKeptText},
    {24, kField, &C::Conference},  // written without leading blanks
    {25, kField, &C::ExpirationDate},
    {26, kField, &C::UserRecord},
    {27, kField, &C::Protocol},
    {28, kField, &C::Uploads},
    {29, kField, &C::Downloads},
    {30, kField, &C::DownloadKToday},
    {31, kField, &C::DownloadKLimit},
    {32, kField, &C::Birthdate},
    {33, kKeptText},
    {34, kKeptText},
    {35, kKeptText},
    {36, kField, &C::Alias},
    {37, kKeptText},
    {38, kField, &C::ErrorCorrected},
    {39, kKeptText},
    {40, kKeptText},
    {41, kKeptInt16},
    {42, kKeptInt16},
    {43, kField, &C::LastScanDate},
    {44, kWritten, &C::LogonTime},  // read with the logon minute; the clock's when empty
    {45, kKeptText},
    {46, kKeptInt16},
    {47, kField, &C::FilesToday},
    {48, kField, &C::UploadK},
    {49, kField, &C::DownloadK},
    {50, kField, &C::Comment},
    {51, kKeptInt16},
    {52, kKeptInt16},
};
static_assert(CoversLines(kRules, kLines));

// MM/DD/YY (or any separator, any year length) as MM-DD-YY: characters 1-2, 4-5 and the last
// two, whatever the line holds.
std::string DateOf(std::string_view line) {
  const std::string_view month = line.substr(0, 2);
  const std::string_view day = line.size() > 3 ? line.substr(3, 2) : std::string_view();
  const std::string_view year = line.substr(line.size() > 2 ? line.size() - 2 : 0);
  return std::string(month) + "-" + std::string(day) + "-" + std::string(year);
}

// Line 33 or 34 empty ends the file only when no later line of the board's held text.
size_t LinesToWrite(const CallerRecord& rec) {
  const RetainedLines& kept = rec.Retained;
  const int last = rec.LastLineWithText;
  if (kept.Text(33).empty() && last <= 33) return 32;
  if (kept.Text(34).empty() && last <= 34) return 33;
  return std::size(kRules);
}

}  // namespace

CallerRecord ReadDoorSys(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  // After line 2, so that a line 1 naming no port overrides the speed. Only "COM1:" to
  // "COM4:" name one.
  rec.ComPort = ComPortIn(lines[1], PortColon::kRequired);
  if (rec.ComPort == 0) rec.BaudRate = "LOCAL";
  rec.LastCallDate = DateOf(lines[17]);
  rec.GraphicsMode = lines[20] == "GR";
  SetLogonTime(rec, lines[44].empty() ? platform::HhMmText(in.now) : lines[44]);
  int last = std::min(lines.count(), kLines);      // later lines are not kept
  while (last > 0 && lines[last].empty()) --last;  // lines come stripped: blanks are empty
  rec.LastLineWithText = static_cast<int16_t>(last);
  return rec;
}

std::vector<std::string> WriteDoorSys(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[24 - 1] = platform::TrimLeft(rec.Conference);
  lines.resize(LinesToWrite(rec));
  return lines;
}

}  // namespace kestrel
