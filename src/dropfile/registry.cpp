#include "dropfile/registry.h"

#include <iterator>

#include "platform/ascii.h"
#include "platform/text.h"

namespace kestrel {

// Each text format's codec, defined in its own file under formats/.
CallerRecord ReadDoorSys(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteDoorSys(const CallerRecord& rec);
CallerRecord ReadCallinfoBbs(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteCallinfoBbs(const CallerRecord& rec);
CallerRecord ReadChainTxt(const FormatInput& in, CallerRecord rec);
CallerRecord ReadDorinfoDef(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteDorinfoDef(const CallerRecord& rec);
CallerRecord ReadSfdoorsDat(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteSfdoorsDat(const CallerRecord& rec);
CallerRecord ReadUserinfoDat(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteUserinfoDat(const CallerRecord& rec);
CallerRecord ReadGtuserBbs(const FormatInput& in, CallerRecord rec);
CallerRecord ReadTribbsSys(const FormatInput& in, CallerRecord rec);
std::vector<std::string> WriteTribbsSys(const CallerRecord& rec);
CallerRecord ReadDoor32Sys(const FormatInput& in, CallerRecord rec);

namespace {

using enum NameMatch;
using enum Storage;
namespace at = location;

// Tried in this order; the first match wins.
constexpr DropFileFormat kFormats[] = {
    {"PCBOARD.SYS", kEnd, kPcboardSys, at::kPcboardSys, kPcboardRecords},
    {"USERS.SYS", kEnd, kUsersSys, at::kUsersSys, kPcboardRecords},
    {"DOOR.SYS", kEnd, kDoorSys, at::kDoorSys, kText, 52, true, ReadDoorSys, WriteDoorSys},
    {"DOOR32.SYS", kEnd, kDoor32Sys, at::kDoor32Sys, kText, 11, true, ReadDoor32Sys},
    {"CALLINFO.BBS", kEnd, kCallinfoBbs, at::kCallinfoBbs, kText, 36, true, ReadCallinfoBbs,
     WriteCallinfoBbs},
    {"CHAIN.TXT", kEnd, kChainTxt, at::kChainTxt, kText, 29, true, ReadChainTxt},
    {"DORINFO", kLastTwelve, kDorinfoDef, at::kDorinfoDef, kText, 13, true, ReadDorinfoDef,
     WriteDorinfoDef},
    {"SFDOORS.DAT", kEnd, kSfdoorsDat, at::kSfdoorsDat, kText, 33, true, ReadSfdoorsDat,
     WriteSfdoorsDat},
    {"USERINFO.DAT", kEnd, kUserinfoDat, at::kUserinfoDat, kText, 19, true, ReadUserinfoDat,
     WriteUserinfoDat, kDoorSys},
    {"GTUSER.BBS", kEnd, kGtuserBbs, at::kGtuserBbs, kText, 1, true, ReadGtuserBbs, nullptr,
     kNoDropFile, true},
    {"TRIBBS.SYS", kEnd, kTribbsSys, at::kTribbsSys, kText, 18, false, ReadTribbsSys,
     WriteTribbsSys},
};

bool Names(const DropFileFormat& format, std::string_view upper_path) {
  if (format.match == kEnd) return upper_path.ends_with(format.name);
  const std::string_view last =
      upper_path.substr(upper_path.size() > 12 ? upper_path.size() - 12 : 0);
  return last.find(format.name) != std::string_view::npos;
}

}  // namespace

const DropFileFormat* FormatForPath(std::string_view path) {
  const std::string upper = platform::ToUpper(path);
  for (const DropFileFormat& format : kFormats) {
    if (Names(format, upper)) return &format;
  }
  return nullptr;
}

const DropFileFormat* FormatOf(DropFileKind kind) {
  for (const DropFileFormat& format : kFormats) {
    if (format.kind == kind) return &format;
  }
  return nullptr;
}

bool IsPcboard(DropFileKind kind) {
  const DropFileFormat* format = FormatOf(kind);
  return format != nullptr && format->storage == kPcboardRecords;
}

std::string JoinedWithCrLf(const std::vector<std::string>& lines) {
  std::string contents;
  for (const std::string& line : lines) {
    contents += line;
    contents += kCrLf;
  }
  return contents;
}

}  // namespace kestrel
