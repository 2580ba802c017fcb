// CHAIN.TXT: 29 lines, read for the caller's data and never written back.
#include <cstdint>
#include <string>

#include "dropfile/registry.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 29;

constexpr LineRule kRules[] = {
    {1, kField, &C::UserRecord},   {2, kField, &C::Alias},       {3, kField, &C::UserName},
    {8, kField, &C::LastCallDate}, {10, kField, &C::PageLength}, {11, kField, &C::SecurityLevel},
    {14, kCode, &C::GraphicsMode},  // colour when it contains "1"
    {16, kCode, &C::TimeAllowed},   // seconds
    {20, kCode, &C::BaudRate},      // a speed, or a text with "KB" for a local caller
    {21, kField, &C::ComPort},     {25, kCode, &C::MinutesUsed},  // seconds
    {26, kField, &C::UploadK},     {27, kField, &C::Uploads},    {28, kField, &C::DownloadK},
    {29, kField, &C::Downloads},
};
static_assert(LinesForward(kRules, kLines));

bool Contains(const std::string& line, const char* text) {
  return line.find(text) != std::string::npos;
}

// Whole minutes of a seconds line; only the low 16 bits of the quotient are kept, so a large
// count wraps instead of failing.
int16_t MinutesOf(const std::string& line) {
  return static_cast<int16_t>(static_cast<uint16_t>(Int32Of(line) / 60));
}

}  // namespace

CallerRecord ReadChainTxt(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  if (Contains(lines[14], "1")) rec.GraphicsMode = true;
  rec.TimeAllowed = MinutesOf(lines[16]);
  rec.BaudRate = Contains(lines[20], "KB") ? "LOCAL" : lines[20];
  rec.MinutesUsed = MinutesOf(lines[25]);
  rec.LocalDisplay = true;
  rec.NodeNumber = 1;
  return rec;
}

}  // namespace kestrel
