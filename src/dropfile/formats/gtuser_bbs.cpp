// GTUSER.BBS: one line of blank-separated fields, read and never written back. The fields are
// cut at blank positions found one after the other, as the board's own readers do, so a line
// with too few blanks makes the positions run backwards: that is a run-time failure, never a cut
// outside the line. The port and node come from the configuration.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/registry.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using platform::DoorFailure;

constexpr size_t kBlanks = 9;  // b1 to b9 bound fields 1 to 8

// The security level the line's first character stands for.
int32_t SecurityOf(const std::string& line) {
  const int c = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
  if (c >= '0' && c <= '9') return 110 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= 'a' && c <= 'z') return 123 - c;
  return 63;
}

// The 1-based position of the first blank at or after position `from`; 0 when there is none.
size_t BlankFrom(const std::string& line, size_t from) {
  if (from < 1 || from > line.size()) return 0;
  const size_t at = line.find(' ', from - 1);
  return at == std::string::npos ? 0 : at + 1;
}

// b1 is the first blank, each next one follows the previous, except that b7 skips one character.
std::array<size_t, kBlanks + 1> BlankPositions(const std::string& line) {
  std::array<size_t, kBlanks + 1> b{};  // b[0] unused
  b[1] = BlankFrom(line, 1);
  for (size_t k = 2; k <= kBlanks; ++k) b[k] = BlankFrom(line, b[k - 1] + (k == 7 ? 2 : 1));
  return b;
}

// The text from position `from` up to `to`, stripped.
std::string Between(const std::string& line, size_t from, size_t to) {
  if (from < 1 || to < from) {
    throw DoorFailure(platform::error::kIllegalFunctionCall, "line 1: too few fields");
  }
  return platform::Trim(std::string_view(line).substr(from - 1, to - from));
}

void TakeSpeed(CallerRecord& rec, const std::string& speed) {
  if (const size_t comma = speed.find(','); comma != std::string::npos) {
    rec.PortSpeed = platform::TrimLeft(speed.substr(0, comma));
    rec.BaudRate = platform::TrimRight(speed.substr(comma + 1));
  } else {
    rec.BaudRate = speed;
  }
  if (speed.find("LOCAL") != std::string::npos) rec.BaudRate = "LOCAL";
}

}  // namespace

CallerRecord ReadGtuserBbs(const FormatInput& in, CallerRecord rec) {
  if (in.lines.count() == 0) {
    throw DoorFailure(platform::error::kInputPastEnd, "line 1 is missing: the file is empty");
  }
  const std::string& line = in.lines[1];
  rec.SecurityLevel = SecurityOf(line);

  const std::array<size_t, kBlanks + 1> b = BlankPositions(line);
  std::array<std::string, kBlanks> field;  // field[0] unused
  for (size_t k = 1; k < kBlanks; ++k) field[k] = Between(line, b[k], b[k + 1]);

  rec.FirstName = field[1];
  rec.LastName = field[2] == ";" ? " " : field[2];
  rec.UserName = rec.FirstName + " " + rec.LastName;
  TakeSpeed(rec, field[4]);
  if (field[5] == "ANSI") rec.GraphicsMode = true;
  rec.LastCallDate = field[6];
  const int16_t limit_a = Int16Of(field[7]);
  const int16_t limit_b = Int16Of(field[8]);

  SetLogonTime(rec, line.substr(line.size() - std::min<size_t>(line.size(), 5)));
  // A call that began before midnight has negative elapsed minutes: the time grows.
  const int32_t elapsed = platform::MinuteOfDay(in.now) - rec.LogonMinute;
  rec.TimeAllowed = platform::ToInt16(std::min(limit_a, limit_b) - elapsed);
  rec.LocalDisplay = true;
  return rec;
}

}  // namespace kestrel
