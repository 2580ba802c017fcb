// The PCBoard readers: PCBOARD.SYS (type 1) or USERS.SYS (type 2), each with the caller's
// record of the board's users file, whose path PCBOARD.DAT gives. The readers follow the layout
// tables of pcboard_layout.h; the raw records are kept whole for the write-back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "display/console/console.h"
#include "display/display.h"
#include "display/primitives.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "dropfile/getsys/pcboard_layout.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using platform::DoorFailure;

using namespace pcboard;

constexpr int kPcboardDatLines = 119;
constexpr int kUsersFileLine = 29;

int16_t Int16At(std::string_view b) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8));
}

std::string TextOf(std::string_view b, Conversion c) {
  switch (c) {
    case kYesText:
      return b == "Y" ? "Y" : "N";
    case kOneIsYes:
      return static_cast<uint8_t>(b[0]) == 1 ? "Y" : "N";
    case kStripped:
      return platform::Trim(b);
    case kUpperStripped:
      return platform::ToUpper(platform::Trim(b));
    case kNulStripped: {
      std::string text(b);
      for (char& ch : text) {
        if (ch == '\0') ch = ' ';
      }
      return platform::Trim(text);
    }
    case kYymmdd:
      return std::string(b.substr(2, 2)) + "-" + std::string(b.substr(4, 2)) + "-" +
             std::string(b.substr(0, 2));
    default:
      return std::string(b);
  }
}

int32_t NumberOf(std::string_view b, Conversion c) {
  switch (c) {
    case kOnFlag:
      return b == "-1" ? -1 : 0;
    case kOneFlag:
      return b == "-1" ? 1 : 0;
    case kYesFlag:
      return b == "Y" ? -1 : 0;
    case kInt16:
      return Int16At(b);
    case kKilobytes:
      return int32_t{Int16At(b)} * 1024;
    case kByte:
      return static_cast<uint8_t>(b[0]);
    default:  // kDigit
      return b[0] >= '0' && b[0] <= '9' ? b[0] - '0' : 0;
  }
}

void Store(CallerRecord& rec, const Field& f, std::string_view record) {
  const std::string_view bytes = record.substr(f.offset, f.width);
  std::visit(
      [&](auto member) {
        using Value = std::remove_reference_t<decltype(rec.*member)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          rec.*member = TextOf(bytes, f.conversion);
        } else {
          // WellFormed keeps int16 fields to values that fit them.
          rec.*member = static_cast<Value>(NumberOf(bytes, f.conversion));
        }
      },
      f.target);
}

bool ReadBy(const Field& f, int16_t type) {
  return f.readers == Types::kBoth || type == kPcboardSys;
}

bool IsSpeed(const Field& f) {
  return f.target == Target{&C::BaudRate} || f.target == Target{&C::PortSpeed};
}

// Stores the rows of `table` that this reader's type takes and `pick` selects.
template <typename Pick>
void Fill(CallerRecord& rec, std::string_view record, std::span<const Field> table, Pick pick) {
  for (const Field& f : table) {
    if (ReadBy(f, rec.DropFileType) && pick(f)) Store(rec, f, record);
  }
}

// Record `record` (counting from 1) of a file of `length`-byte records: a number below 1 or a
// record past the end is a run-time failure, never a read outside the file.
std::string ReadRecord(platform::BinaryFile& file, int32_t record, size_t length) {
  if (record < 1) {
    throw DoorFailure(platform::error::kBadRecordNumber,
                      "record " + std::to_string(record) + ": bad record number");
  }
  return file.ReadExactlyAt(int64_t{record - 1} * static_cast<int64_t>(length), length);
}

// Both readers take the speeds first: an empty connect speed ends the door without a word to
// anyone but the sysop's standard error, before anything else is taken and with nothing
// written back.
void FillFromPcbSys(Door& door, const std::string& path) {
  CallerRecord& rec = door.caller;
  Fill(rec, rec.PcbSysRecord, kPcbSysFields, IsSpeed);
  if (rec.BaudRate.empty()) {
    door.exit_report = path + " gives no connect speed: there is no caller to serve";
    throw DoorExit{};
  }
  Fill(rec, rec.PcbSysRecord, kPcbSysFields, [](const Field& f) { return !IsSpeed(f); });
}

void ReadUsersFile(Door& door, int16_t location) {
  Guarded(door, location, [&] {
    CallerRecord& rec = door.caller;
    std::unique_ptr<platform::BinaryFile> file =
        door.sys.files.OpenBinary(rec.UsersFilePath, false);
    rec.PcbUserRecord = ReadRecord(*file, rec.UserRecord, kPcbUserLength);
    Fill(rec, rec.PcbUserRecord, kPcbUserFields, [](const Field&) { return true; });
  });
}

std::string PcboardDatPath(const Door& door) {
  const std::string from_env = door.sys.env.Get("PCBDAT").value_or("");
  if (!from_env.empty()) return from_env;
  const CallerRecord& rec = door.caller;
  if (rec.DropFileType == kUsersSys) return WithoutLast(rec.DropFilePath, 9) + "PCBOARD.DAT";
  return WithoutLast(platform::Trim(rec.DropFilePath), 3) + "DAT";
}

}  // namespace

void ReadPcboardDat(Door& door) {
  Guarded(door, location::kPcboardDat, [&] {
    std::unique_ptr<platform::TextReader> dat = door.sys.files.OpenText(PcboardDatPath(door));
    std::string line;
    for (int n = 1; n <= kPcboardDatLines; ++n) {
      if (!dat->ReadLine(line)) {
        throw DoorFailure(platform::error::kInputPastEnd,
                          "PCBOARD.DAT ends at line " + std::to_string(n - 1));
      }
      if (n == kUsersFileLine) door.caller.UsersFilePath = line;
    }
  });
}

void ReadPcboardSys(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kPcboardSys;
  CheckDropFile(door, rec.DropFilePath, location::kPcboardSys);
  Guarded(door, location::kPcboardSys, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(rec.DropFilePath, false);
    rec.PcbSysRecord = ReadRecord(*file, 1, kPcbSysLength);
    file.reset();
    FillFromPcbSys(door, rec.DropFilePath);
  });
  ReadPcboardDat(door);
  ReadUsersFile(door, location::kUsersFile);
}

void ReadUsersSys(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kUsersSys;
  const std::string pcboard_sys = PcboardSysBesideUsersSys(rec.DropFilePath);
  Guarded(door, location::kUsersSysPcboardSys, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(pcboard_sys, false);
    if (file->Size() < static_cast<int64_t>(kPcbSysLength)) {
      file.reset();
      door.sys.console.Beep();
      door.sys.console.Write("Error reading PCBOARD.SYS" + std::string(kCrLf));
      Delay(door, 4);
      door.exit_report = "Error reading PCBOARD.SYS: " + pcboard_sys + " is shorter than " +
                         std::to_string(kPcbSysLength) + " bytes";
      throw DoorExit{};
    }
    rec.PcbSysRecord = ReadRecord(*file, 1, kPcbSysLength);
    file.reset();
    FillFromPcbSys(door, pcboard_sys);
  });
  ReadPcboardDat(door);
  ReadUsersFile(door, location::kUsersSysUsersFile);
  Guarded(door, location::kUsersSys, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(rec.DropFilePath, false);
    rec.UsersSysRecord = ReadRecord(*file, 1, kUsersSysLength);
    Fill(rec, rec.UsersSysRecord, kUsersSysFields, [](const Field&) { return true; });
  });
}

}  // namespace kestrel
