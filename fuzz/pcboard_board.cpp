#include "pcboard_board.h"

#include <algorithm>

#include "platform/text.h"

namespace kestrel::fuzz {
namespace {

void Put(std::string& record, size_t offset, std::string_view bytes) {
  record.replace(offset, bytes.size(), bytes);
}

// The users file as PCBOARD.DAT names it: upper case, DOS separators. (The scratch directory
// keeps its case: a search of every directory above it costs time.)
std::string DosPath(const RunFiles& files, std::string_view name) {
  std::string path = files.Path(platform::ToUpper(name));
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

PcboardBoard::PcboardBoard()
    : pcboard_sys(128, ' '),
      users(std::string(400, 'x') + std::string(400, ' ') + std::string(400, 'x')),
      users_sys(258, '\0') {
  Put(pcboard_sys, 13, "19200");
  Put(pcboard_sys, 18, "2400 ");
  Put(pcboard_sys, 25, "JANE");
  Put(pcboard_sys, 84, "JANE DOE");
  SetUserRecord(2);
  Put(users_sys, 40, "JANE DOE");
  Put(users_sys, 91, "SECRET");
}

void PcboardBoard::SetUserRecord(int16_t record) {
  const auto r = static_cast<uint16_t>(record);
  Put(pcboard_sys, 23, std::string{static_cast<char>(r & 0xff), static_cast<char>(r >> 8)});
}

void RunPcboard(Input& in, PcboardBoard& board) {
  const uint8_t type = in.Byte();
  const bool users_sys_type = (type & 1) != 0;
  const bool fd = (type & 0x80) != 0;
  const int minute = in.Byte() * 6;

  RunFiles files;
  if (!board.pcboard_dat) {
    std::string dat;
    for (int line = 1; line <= 119; ++line) {
      dat += line == 29 ? DosPath(files, "USERS") : "line " + std::to_string(line);
      dat += "\r\n";
    }
    board.pcboard_dat = dat;
  }
  files.Write("pcboard.sys", board.pcboard_sys);
  files.Write("pcboard.dat", *board.pcboard_dat);
  files.Write("users", board.users);
  files.Write("users.sys", board.users_sys);

  const std::string drop_file = users_sys_type ? "USERS.SYS" : "PCBOARD.SYS";
  const Call first = StartAndEnd(files, drop_file, minute, fd);
  if (!first.opened || first.logged) return;
  // The records the door wrote in place read back and are written back again.
  const Call again = StartAndEnd(files, drop_file, minute, fd);
  Check(again.opened && !again.logged, "written-back PCBoard records do not read back");
}

}  // namespace kestrel::fuzz
