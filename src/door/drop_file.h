// The board's drop file read at start-up and written back at the end, in the format the
// registry names: the files opened here, the codecs of dropfile/ doing the rest. Every failure
// ends the door through the error trap, with the location of the step that failed.
#pragma once

#include <string>

#include "dropfile/registry.h"

namespace kestrel {

class Door;

// Reads the drop file at the record's DropFilePath into the record, as `format` says (and what
// it needs beside it: PCBOARD.DAT and the users file, USERINFO.DAT's DOOR.SYS).
void ReadDropFile(Door& door, const DropFileFormat& format);

// Writes the record back into the file its DropFileType was read from; false when that format
// is never written back, or no drop file was read.
bool WriteDropFile(Door& door);

// Sets UsersFilePath from line 29 of PCBOARD.DAT, which PCBDAT names or which stands beside
// the PCBoard drop file.
void ReadPcboardDat(Door& door);

// Returns when `path` opens for reading; otherwise reports "Error reading System File!!" on the
// console and ends the door through the error trap with error 53 at `location`.
void CheckDropFile(Door& door, const std::string& path, int16_t location);

}  // namespace kestrel
