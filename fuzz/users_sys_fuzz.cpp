// The PCBoard readers and write-back with USERS.SYS from the input, the other board files valid.
// Input: the type byte and the time byte of RunPcboard, then USERS.SYS.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_door.h"
#include "pcboard_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrel::fuzz::Input;
  using kestrel::fuzz::PcboardBoard;
  return kestrel::fuzz::RunWithBoardFile(
      data, size, [](PcboardBoard& board, Input& in) { board.users_sys = std::string(in.Rest()); });
}
