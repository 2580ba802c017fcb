// The text drop-file readers over arbitrary files, in a call as the board makes it: start-up
// reads the file door.cfg names, the orderly end writes it back, and what was written must
// read back. Input: byte 1 picks the format (bits 0-2), DORINFOx.DEF's x (bits 3-6) and the
// FD switch (bit 7); byte 2 the time of day; the rest is the drop file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_door.h"
#include "platform/text.h"

namespace {

// '0' to '7' pick them in this order, so seeds can start with a digit.
constexpr const char* kFormats[] = {"DOOR.SYS",    "CALLINFO.BBS", "CHAIN.TXT",  "DORINFO1.DEF",
                                    "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS", "TRIBBS.SYS"};
constexpr int kChain = 2;
constexpr int kDorinfo = 3;
constexpr int kUserinfo = 5;
constexpr int kGtuser = 6;

// What DORINFOx.DEF's x may be: a node digit, 0, or a letter as boards write for node 10 on.
constexpr char kNodeLetters[] = "1234567890aZ ";

// The DOOR.SYS that start-up reads before USERINFO.DAT: these lines, and "0" on the others.
constexpr std::pair<int, const char*> kDoorSysLines[] = {
    {1, "COM1:"}, {2, "38400"}, {10, "JANE DOE"}, {19, "45"}, {20, "GR"}, {44, "10:00"}};

std::string DoorSysForUserinfo() {
  std::string text;
  for (int line = 1; line <= 52; ++line) {
    const char* value = "0";
    for (const auto& [number, given] : kDoorSysLines) {
      if (number == line) value = given;
    }
    text += value;
    text += "\r\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  const int format = pick % 8;
  const bool fd = (pick & 0x80) != 0;
  const int minute = in.Byte() * 6;
  std::string name = kFormats[format];
  if (format == kDorinfo) name[7] = kNodeLetters[(pick >> 3 & 15) % (sizeof kNodeLetters - 1)];

  fuzz::RunFiles files;
  // On disk in lower case, as boards on Linux write them; start-up names them in upper case.
  files.Write(platform::ToLower(name), in.Rest());
  if (format == kUserinfo) files.Write("door.sys", DoorSysForUserinfo());
  const fuzz::Call first = fuzz::StartAndEnd(files, name, minute, fd);
  if (!first.opened || first.logged || format == kChain || format == kGtuser) return 0;

  // What the door wrote is a drop file of the board's own shape: it reads back and is written
  // back again. (Not always to the same bytes: a malformed date grows, as it did in DOS.)
  const fuzz::Call again = fuzz::StartAndEnd(files, name, minute, fd);
  fuzz::Check(again.opened && !again.logged, "a written-back drop file does not read back");
  return 0;
}
