// CALLINFO.BBS: 36 lines, with the connect speed as a one-digit code on line 2 and the port on
// line 29; the lines without a named field are kept by number for the write-back.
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

constexpr int kLines = 36;

// Lines 2, 6, 11, 18, 28, 29, 31, 33 and 35 need more than a table row: see ReadCallinfoBbs.
constexpr ReadRule kRules[] = {
    {1, kField, &C::UserName},
    {3, kField, &C::City},
    {4, kField, &C::SecurityLevel},
    {5, kField, &C::TimeAllowed},
    {6, kField, &C::GraphicsText},
    {7, kField, &C::Password},
    {8, kField, &C::UserRecord},
    {9, kField, &C::MinutesUsed},
    {10, kRetainedText},
    {11, kRetainedText},
    {12, kRetainedText},
    {13, kField, &C::FilesToday},
    {14, kField, &C::DownloadKLimit},
    {15, kField, &C::DownloadKToday},
    {16, kRetainedInt32},
    {17, kField, &C::HomePhone},
    {18, kRetainedText},
    {19, kField, &C::ExpertMode},
    {20, kField, &C::Protocol},
    {21, kField, &C::LastScanDate},
    {22, kField, &C::TimesOn},
    {23, kField, &C::PageLength},
    {24, kRetainedText},
    {25, kField, &C::Uploads},
    {26, kField, &C::Downloads},
    {27, kRetainedText},
    {28, kRetainedText},
    {29, kField, &C::ComPortName},
    {30, kField, &C::Birthdate},
    {32, kRetainedText},
    {33, kRetainedText},
    {34, kRetainedText},
    {36, kRetainedText},
};

static_assert(ReadRulesInOrder(kRules, kLines));

struct SpeedCode {
  std::string_view code, speed;
};

// The write-back turns the speeds into the same codes.
constexpr SpeedCode kSpeedCodes[] = {{"0", "2400"}, {"1", "300"},   {"2", "1200"},
                                     {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"}};

// Any other text is taken as the speed itself.
std::string SpeedOf(const std::string& line) {
  for (const SpeedCode& c : kSpeedCodes) {
    if (line == c.code) return std::string(c.speed);
  }
  return line;
}

// "COMn" or "COMn:" for n 1 to 4; 0 for anything else.
int16_t PortOf(std::string_view line) {
  if (line.size() == 5 && line[4] == ':') line.remove_suffix(1);
  if (line.size() != 4 || line.substr(0, 3) != "COM") return 0;
  return line[3] >= '1' && line[3] <= '4' ? static_cast<int16_t>(line[3] - '0') : 0;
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

void ReadCallinfoBbs(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kCallinfoBbs;
  Guarded(door, location::kCallinfoBbs, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kCallinfoBbs);
    ApplyReadRules(rec, lines, kRules);
    rec.GraphicsMode = lines[6] == "COLOR" ? -1 : 0;
    SetLogonTime(rec, platform::Trim(std::string_view(lines[11]).substr(0, 5)));
    rec.LastCallDate = DateOf(lines[18]);
    // Lines 2, 28 and 29 in this order: either later one can make the caller local.
    rec.BaudRate = SpeedOf(lines[2]);
    if (platform::ToUpper(lines[28]) == "LOCAL") rec.BaudRate = "LOCAL";
    rec.ComPort = PortOf(lines[29]);
    if (rec.ComPort == 0) rec.BaudRate = "LOCAL";
    if (!lines[31].empty()) rec.PortSpeed = lines[31];
    if (lines[33].find("MNP") != std::string::npos) rec.ErrorCorrected = -1;
    rec.NodeNumber = 1;
    if (!lines[35].empty() && Int16Of(lines[35]) > 0) rec.NodeNumber = Int16Of(lines[35]);
    rec.LocalDisplay = -1;
  });
}

}  // namespace kestrel
