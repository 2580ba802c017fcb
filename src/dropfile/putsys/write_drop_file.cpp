#include "door/door.h"
#include "dropfile/putsys.h"

namespace kestrel {

bool WriteDropFile(Door& door) {
  switch (door.caller.DropFileType) {
    case kPcboardSys:
      WritePcboardSys(door);
      return true;
    case kUsersSys:
      WriteUsersSys(door);
      return true;
    case kDoorSys:
      WriteDoorSys(door);
      return true;
    case kCallinfoBbs:
      WriteCallinfoBbs(door);
      return true;
    case kDorinfoDef:
      WriteDorinfoDef(door);
      return true;
    case kSfdoorsDat:
      WriteSfdoorsDat(door);
      return true;
    case kUserinfoDat:
      WriteUserinfoDat(door);
      return true;
    case kTribbsSys:
      WriteTribbsSys(door);
      return true;
    default:
      // CHAIN.TXT and GTUSER.BBS are never written back; with no drop file there is nothing.
      return false;
  }
}

}  // namespace kestrel
