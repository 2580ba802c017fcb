// The PCBoard codec: PCBOARD.SYS (type 1) or USERS.SYS (type 2), each with the caller's record
// of the board's users file, whose path line 29 of PCBOARD.DAT gives. Records in, caller record
// out, and the kept records updated for the write-back, following the layout tables; the files
// themselves are opened, read and written in place by start-up and the orderly end.
#pragma once

#include <string>
#include <string_view>

#include "dropfile/caller_record.h"
#include "dropfile/formats/pcboard_layout.h"
#include "platform/clock.h"

namespace kestrel::pcboard {

inline constexpr int kPcboardDatLines = 119;
inline constexpr int kUsersFileLine = 29;

// PCBOARD.SYS's record for the reader of `rec.DropFileType`, kept whole. The speeds come first:
// false, and nothing else taken, when the connect speed is empty (nobody is on the line).
bool TakePcboardSys(CallerRecord& rec, std::string_view record);
// The caller's record of the users file, kept whole.
void TakeUsersRecord(CallerRecord& rec, std::string_view record);
// USERS.SYS's record, kept whole.
void TakeUsersSys(CallerRecord& rec, std::string_view record);

// Where PCBOARD.DAT is: `pcbdat` (the PCBDAT variable) when set, else beside the drop file.
std::string PcboardDatPath(const CallerRecord& rec, std::string_view pcbdat);

// The kept records with the write-back's values put in. A value that cannot be stored (a level
// beyond one byte) is error 6, and a record never read error 62, before any byte reaches a file.
std::string UpdatedPcboardSys(const CallerRecord& rec, const platform::LocalTime& now);
std::string UpdatedUsersRecord(const CallerRecord& rec, const platform::LocalTime& now);
std::string UpdatedUsersSys(const CallerRecord& rec, const platform::LocalTime& now);

}  // namespace kestrel::pcboard
