// Every drop-file format the door knows, listed once: how the configured path names it, its
// kind, where the error trap reports a failure to read it, and its codec. Start-up and the
// orderly end ask this registry and nothing else which format a file is and how it is read and
// written back. A text format's codec is pure: lines (and the clock's values it needs) in, a
// caller record out, and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/text_lines.h"
#include "platform/clock.h"

namespace kestrel {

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
inline constexpr int16_t kDoor32Sys = 140;
// The write-back has no file-open step of its own: its failures are trapped at 0.
inline constexpr int16_t kWriteBack = 0;
}  // namespace location

// What a text format's reader gets besides the record start-up has so far.
struct FormatInput {
  const DropFileLines& lines;
  std::string_view path;    // the drop file's path as configured (DORINFOx.DEF's node is in it)
  platform::LocalTime now;  // for what the format does not carry
  bool board_connection;    // "FD": the caller is on standard input and output, whatever the
                            // file says of the line
};

using ReadText = CallerRecord (*)(const FormatInput& in, CallerRecord rec);
using WriteText = std::vector<std::string> (*)(const CallerRecord& rec);

// How the end of a configured path names a format.
enum class NameMatch : uint8_t {
  kEnd,         // the path ends with the name
  kLastTwelve,  // the name stands within the path's last 12 characters (DORINFOx.DEF's x)
};

// Where a format's data lives: text lines, or PCBoard's fixed-length records (the layouts of
// formats/pcboard_layout.h, read and written in place by start-up and the orderly end).
enum class Storage : uint8_t { kText, kPcboardRecords };

struct DropFileFormat {
  std::string_view name;  // upper case
  NameMatch match;
  DropFileKind kind;
  int16_t location;
  Storage storage;
  int lines = 0;      // text: lines read at the most
  bool strip = true;  // text: blanks stripped from both ends of each line first
  ReadText read = nullptr;
  WriteText write = nullptr;  // nullptr: never written back (no board reads it back)
  // Read first from the same directory, its record the base of this one's (USERINFO.DAT comes
  // with the board's DOOR.SYS).
  DropFileKind read_first = kNoDropFile;
  // The port and node come from configuration lines 5 and 6 (GTUSER.BBS gives neither).
  bool port_and_node_configured = false;

  bool WrittenBack() const { return storage == Storage::kPcboardRecords || write != nullptr; }
};

// The format the end of `path` names, in any letter case; nullptr when none does. Formats are
// tried in the registry's order, the first match winning.
const DropFileFormat* FormatForPath(std::string_view path);

// The format of a kind; nullptr for kNoDropFile.
const DropFileFormat* FormatOf(DropFileKind kind);

// Whether the kind's format keeps PCBoard's records (PCBOARD.SYS, USERS.SYS).
bool IsPcboard(DropFileKind kind);

// The lines of a text file joined as the boards write them, each ended by CR LF.
std::string JoinedWithCrLf(const std::vector<std::string>& lines);

}  // namespace kestrel
