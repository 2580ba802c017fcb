// A PCBoard board in the scratch directory for the PCBoard targets: PCBOARD.SYS, PCBOARD.DAT,
// a users file of three records and USERS.SYS, each valid, so a target can put its input in
// place of any one of them and run a reader and the write-back over the lot.
#pragma once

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

}  // namespace kestrel::fuzz
