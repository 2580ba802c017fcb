// CHAIN.TXT: 29 lines, read for the caller's data and never written back.
#include <cstdint>
#include <string>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/text_format.h"

namespace kestrel {
namespace {

using C = CallerRecord;

constexpr int kLines = 29;

constexpr ReadRule kChainLines[] = {
    {1, LineRead::kField, &C::UserRecord},  {2, LineRead::kField, &C::Alias},
    {3, LineRead::kField, &C::UserName},    {8, LineRead::kField, &C::LastCallDate},
    {10, LineRead::kField, &C::PageLength}, {11, LineRead::kField, &C::SecurityLevel},
    {21, LineRead::kField, &C::ComPort},    {26, LineRead::kField, &C::UploadK},
    {27, LineRead::kField, &C::Uploads},    {28, LineRead::kField, &C::DownloadK},
    {29, LineRead::kField, &C::Downloads},
};

// The lines the format words its own way.
constexpr int kGraphicsLine = 14;     // colour when it contains "1"
constexpr int kSecondsLeftLine = 16;  // seconds
constexpr int kSpeedLine = 20;        // a speed, or a text with "KB" for a local caller
constexpr int kSecondsUsedLine = 25;  // seconds

bool Contains(const std::string& line, const char* text) {
  return line.find(text) != std::string::npos;
}

// Whole minutes of a seconds line; only the low 16 bits of the quotient are kept, so a large
// count wraps instead of failing.
int16_t MinutesOf(const std::string& line) {
  return static_cast<int16_t>(static_cast<uint16_t>(Int32Of(line) / 60));
}

}  // namespace

void ReadChainTxt(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kChainTxt;
  Guarded(door, location::kChainTxt, [&] {
    const DropFileLines lines =
        ReadDropFileLines(door, rec.DropFilePath, kLines, location::kChainTxt);
    ApplyReadRules(rec, lines, kChainLines);
    if (Contains(lines[kGraphicsLine], "1")) rec.GraphicsMode = -1;
    rec.TimeAllowed = MinutesOf(lines[kSecondsLeftLine]);
    rec.BaudRate = Contains(lines[kSpeedLine], "KB") ? "LOCAL" : lines[kSpeedLine];
    rec.MinutesUsed = MinutesOf(lines[kSecondsUsedLine]);
    rec.LocalDisplay = -1;
    rec.NodeNumber = 1;
  });
}

}  // namespace kestrel
