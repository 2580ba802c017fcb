// A PCBoard board in the scratch directory for the PCBoard targets: PCBOARD.SYS, PCBOARD.DAT,
// a users file of three records and USERS.SYS, each valid, so a target can put its input in
// place of any one of them and run a reader and the write-back over the lot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_door.h"

namespace kestrel::fuzz {

struct PcboardBoard {
  PcboardBoard();

  // PCBOARD.SYS with the caller's record number `record` of the users file.
  void SetUserRecord(int16_t record);

  std::string pcboard_sys;                 // 128 bytes
  std::optional<std::string> pcboard_dat;  // none: 119 lines, line 29 naming USERS
  std::string users;                       // 3 records of 400 bytes
  std::string users_sys;                   // 258 bytes
};

// A call as the board makes it over the board's files. Header byte 1: the type (bit 0: 0 for
// PCBOARD.SYS, 1 for USERS.SYS) and the FD switch (bit 7); byte 2: the time of day. When the
// call wrote the records back, a second call must read them back.
void RunPcboard(Input& in, PcboardBoard& board);

// A PCBoard target's whole run: RunPcboard's two header bytes, then `place(board, rest)` puts
// the rest of the input in place of one of the board's files.
template <typename Place>
int RunWithBoardFile(const uint8_t* data, size_t size, Place&& place) {
  Input in(data, size);
  Input header = in;
  in.Take(2);
  PcboardBoard board;
  place(board, in);
  RunPcboard(header, board);
  return 0;
}

}  // namespace kestrel::fuzz
