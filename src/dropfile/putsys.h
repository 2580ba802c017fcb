// The PUTSYS module: one writer per drop-file format that is written back. Each recreates the
// file its reader read, from the caller record and what the reader kept, and ends the door
// through the error trap on any failure (the board's original file is then left as it was).
#pragma once

#include <cstdint>

namespace kestrel {

class Door;

namespace location {
// The writers have no file-open step of their own: their failures are trapped at 0.
inline constexpr int16_t kWriteBack = 0;
}  // namespace location

void WritePcboardSys(Door& door);  // users file, PCBOARD.SYS
void WriteUsersSys(Door& door);    // users file, PCBOARD.SYS, USERS.SYS
void WriteDoorSys(Door& door);
void WriteCallinfoBbs(Door& door);
void WriteDorinfoDef(Door& door);
void WriteSfdoorsDat(Door& door);
void WriteUserinfoDat(Door& door);  // USERINFO.DAT only; DOOR.SYS, read too, is not written
void WriteTribbsSys(Door& door);

// Runs the writer for DropFileType; false when the type has none (CHAIN.TXT, GTUSER.BBS and
// no drop file at all).
bool WriteDropFile(Door& door);

}  // namespace kestrel
