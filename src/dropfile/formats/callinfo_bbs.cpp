// CALLINFO.BBS: 36 lines, with the connect speed as a one-digit code on line 2 and the port on
// line 29; the lines without a named field are kept by number for the write-back. Written back
// with all 36 lines, the connect speed turned back into its code.
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/registry.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 36;

constexpr LineRule kRules[] = {
    {1, kField, &C::UserName},
    {2, kWritten, &C::BaudRate},  // a speed code both ways
    {3, kField, &C::City},
    {4, kField, &C::SecurityLevel},
    {5, kField, &C::TimeAllowed, &C::MinutesLeft},
    {6, kField, &C::GraphicsText},  // "COLOR" is colour
    {7, kField, &C::Password},
    {8, kField, &C::UserRecord},
    {9, kField, &C::MinutesUsed},
    {10, kKeptText},
    {11, kKeptText},  // the logon time is its first five characters
    {12, kKeptText},
    {13, kField, &C::FilesToday},
    {14, kField, &C::DownloadKLimit},
    {15, kField, &C::DownloadKToday},
    {16, kKeptInt32},
    {17, kField, &C::HomePhone},
    {18, kKeptText},  // the last call's date
    {19, kField, &C::ExpertMode},
    {20, kField, &C::Protocol},
    {21, kField, &C::LastScanDate},
    {22, kField, &C::TimesOn},
    {23, kField, &C::PageLength},
    {24, kKeptText},
    {25, kField, &C::Uploads},
    {26, kField, &C::Downloads},
    {27, kKeptText},
    {28, kKeptText},  // "LOCAL" makes the caller local
    {29, kField, &C::ComPortName},
    {30, kField, &C::Birthdate},
    {31, kWritten, &C::PortSpeed},  // read only when not empty
    {32, kKeptText},
    {33, kKeptText},  // "MNP" in it: an error-correcting connection
    {34, kKeptText},
    {35, kWritten, &C::NodeNumber},  // read only when above 0
    {36, kKeptText},
};
static_assert(CoversLines(kRules, kLines));

struct SpeedCode {
  std::string_view code, speed;
};

// Any other text is taken as the speed itself, and written back as it is.
constexpr SpeedCode kSpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                                     {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

std::string SpeedOf(const std::string& line) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (line == c.code) return std::string(c.speed);
  }
  return line;
}

std::string CodeOf(const std::string& speed) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (speed == c.speed) return std::string(c.code);
  }
  return speed;
}

// MM/DD/YY at the start of the line, as MM-DD-YY.
std::string DateOf(std::string_view line) {
  std::string date(line.substr(0, 8));
  for (char& ch : date) {
    if (ch == '/') ch = '-';
  }
  return date;
}

}  // namespace

CallerRecord ReadCallinfoBbs(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  rec.GraphicsMode = lines[6] == "COLOR";
  SetLogonTime(rec, platform::Trim(std::string_view(lines[11]).substr(0, 5)));
  rec.LastCallDate = DateOf(lines[18]);
  // Lines 2, 28 and 29 in this order: either later one can make the caller local.
  rec.BaudRate = SpeedOf(lines[2]);
  if (platform::ToUpper(lines[28]) == "LOCAL") rec.BaudRate = "LOCAL";
  rec.ComPort = ComPortIn(lines[29], PortColon::kOptional);
  if (rec.ComPort == 0) rec.BaudRate = "LOCAL";
  if (!lines[31].empty()) rec.PortSpeed = lines[31];
  if (lines[33].find("MNP") != std::string::npos) rec.ErrorCorrected = true;
  rec.NodeNumber = 1;
  if (!lines[35].empty() && Int16Of(lines[35]) > 0) rec.NodeNumber = Int16Of(lines[35]);
  rec.LocalDisplay = true;
  return rec;
}

std::vector<std::string> WriteCallinfoBbs(const CallerRecord& rec) {
  std::vector<std::string> lines = WriteLines(rec, kRules);
  lines[2 - 1] = CodeOf(rec.BaudRate);
  return lines;
}

}  // namespace kestrel
