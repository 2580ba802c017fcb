// The GETSYS module: one reader per drop-file format. Each fills the caller record from
// DropFilePath (and the board files found from it), keeps what the write-back needs, and ends
// the door through the error trap on any failure, with the location of the step that failed.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

class Door;

// The location numbers of the file-open steps, as the error log reports them.
namespace location {
inline constexpr int16_t kConfigFile = 10;
inline constexpr int16_t kCallinfoBbs = 20;
inline constexpr int16_t kDoorSys = 30;
inline constexpr int16_t kDorinfoDef = 40;
inline constexpr int16_t kGtuserBbs = 45;
inline constexpr int16_t kPcboardSys = 50;
inline constexpr int16_t kPcboardDat = 60;
inline constexpr int16_t kUsersFile = 70;
inline constexpr int16_t kTribbsSys = 73;
inline constexpr int16_t kUserinfoDat = 75;
inline constexpr int16_t kUsersSysPcboardSys = 80;
inline constexpr int16_t kUsersSysUsersFile = 100;
inline constexpr int16_t kUsersSys = 110;
inline constexpr int16_t kSfdoorsDat = 120;
inline constexpr int16_t kChainTxt = 130;
}  // namespace location

// Returns when `path` opens for reading; otherwise reports "Error reading System File!!" on the
// console and ends the door through the error trap with error 53 at `location`.
void CheckDropFile(Door& door, const std::string& path, int16_t location);

// PCBoard: PCBOARD.SYS with the users file and PCBOARD.DAT (type 1), USERS.SYS (type 2).
void ReadPcboardSys(Door& door);
void ReadUsersSys(Door& door);
// Sets UsersFilePath from line 29 of PCBOARD.DAT.
void ReadPcboardDat(Door& door);

// The text formats, one file each in getsys/.
void ReadDoorSys(Door& door);
void ReadCallinfoBbs(Door& door);
void ReadChainTxt(Door& door);
void ReadDorinfoDef(Door& door);
void ReadSfdoorsDat(Door& door);
// Runs after ReadDoorSys has read DOOR.SYS from the same directory.
void ReadUserinfoDat(Door& door);
// ComPort and NodeNumber come from the configuration, read before it.
void ReadGtuserBbs(Door& door);
void ReadTribbsSys(Door& door);

}  // namespace kestrel
