// DOOR32.SYS: 11 lines, the drop file of today's boards: where the caller is (a local run, a
// serial line, a telnet socket and its descriptor), the caller's names, level and minutes. Read
// and never written back: no board reads it back. Lines missing at the end read as empty.
#include <string>
#include <vector>

#include "dropfile/registry.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using enum Line;

constexpr int kLines = 11;

constexpr LineRule kRules[] = {
    {1, kField, &C::CommType},    // 0 local, 1 serial, 2 telnet
    {2, kField, &C::CommHandle},  // the tty's or socket's descriptor
    {3, kField, &C::BaudRate},    // also the port's speed
                                  // 4: the board's name and version
    {5, kField, &C::UserRecord},
    {6, kField, &C::UserName},  // the real name; the alias when it is empty
    {7, kField, &C::Alias},
    {8, kField, &C::SecurityLevel},
    {9, kField, &C::TimeAllowed},   // minutes left
    {10, kCode, &C::GraphicsMode},  // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 all: colour from 1
    {11, kField, &C::NodeNumber},
};
static_assert(LinesForward(kRules, kLines));

}  // namespace

CallerRecord ReadDoor32Sys(const FormatInput& in, CallerRecord rec) {
  const DropFileLines& lines = in.lines;
  ReadLines(rec, lines, kRules);
  if (rec.UserName.empty()) rec.UserName = rec.Alias;
  rec.GraphicsMode = Int16Of(lines[10]) >= 1;
  rec.PortSpeed = rec.BaudRate;
  if (!in.board_connection) {
    if (rec.CommType == 0) {
      rec.BaudRate = "LOCAL";
    } else if (rec.CommType != 1 && rec.CommType != 2) {
      throw platform::DoorFailure(
          platform::error::kIllegalFunctionCall,
          "line 1: comm type " + lines[1] + " names no line (0 local, 1 serial, 2 telnet)",
          std::string(in.path));
    }
  }
  // The line is the descriptor or the board's connection; the port's number only has to be
  // one that opens something.
  rec.ComPort = 1;
  rec.LocalDisplay = true;
  SetLogonTime(rec, platform::HhMmText(in.now));
  rec.TimesOn = 1;
  rec.LastCallDate = "01-01-80";
  return rec;
}

}  // namespace kestrel
