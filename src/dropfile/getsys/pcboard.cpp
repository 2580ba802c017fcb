// The PCBoard readers: PCBOARD.SYS (type 1) or USERS.SYS (type 2), each with the caller's
// record of the board's users file, whose path PCBOARD.DAT gives. Every record layout is one
// table of {offset, width, field, conversion} that the readers follow; the raw records are
// kept whole for the write-back.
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
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using platform::DoorFailure;

constexpr size_t kPcbSysLength = 128;
constexpr size_t kPcbUserLength = 400;
constexpr size_t kUsersSysLength = 258;
constexpr int kPcboardDatLines = 119;
constexpr int kUsersFileLine = 29;

enum class Conversion : uint8_t {
  kOnFlag,         // -1 when the two bytes are exactly "-1", else 0
  kOneFlag,        // 1 when the two bytes are exactly "-1", else 0
  kYesFlag,        // -1 when the byte is "Y", else 0
  kYesText,        // "Y" when the byte is "Y", else "N"
  kOneIsYes,       // "Y" when the byte's value is 1, else "N"
  kAsIs,           // the bytes unchanged
  kStripped,       // blanks stripped from both ends
  kUpperStripped,  // blanks stripped, upper case
  kNulStripped,    // NUL bytes as blanks, then blanks stripped
  kYymmdd,         // YYMMDD as MM-DD-YY
  kInt16,          // little-endian signed
  kKilobytes,      // int16 kilobytes as int32 bytes
  kByte,           // the byte's value, 0-255
  kDigit,          // the number of a digit; anything else gives 0
};

// Which readers take a row: both types, or PCBOARD.SYS (type 1) only.
enum class Readers : uint8_t { kBoth, kType1 };

using Target =
    std::variant<std::string CallerRecord::*, int16_t CallerRecord::*, int32_t CallerRecord::*>;

struct Field {
  size_t offset;
  size_t width;
  Target target;
  Conversion conversion;
  Readers readers = Readers::kBoth;
};

using C = CallerRecord;
using enum Conversion;

constexpr Field kPcbSysFields[] = {
    {0, 2, &C::LocalDisplay, kOnFlag},
    {2, 2, &C::PrinterOn, kOnFlag},
    {4, 2, &C::PageBell, kOnFlag},
    {6, 2, &C::CallerAlarm, kOnFlag},
    {8, 1, &C::SysopFlag, kStripped},
    {9, 2, &C::ErrorCorrected, kOneFlag},
    {11, 1, &C::GraphicsText, kYesText},
    {11, 1, &C::GraphicsMode, kYesFlag},
    {12, 1, &C::NodeChatFlag, kAsIs},
    {13, 5, &C::PortSpeed, kStripped},
    {18, 5, &C::BaudRate, kUpperStripped},
    {23, 2, &C::UserRecord, kInt16},
    {25, 15, &C::FirstName, kStripped},
    {40, 12, &C::Password, kStripped, Readers::kType1},
    {52, 2, &C::LogonMinute, kInt16},
    {54, 2, &C::MinutesUsed, kInt16, Readers::kType1},
    {56, 5, &C::LogonTime, kAsIs},
    {61, 2, &C::TimeLimit, kInt16},
    {63, 2, &C::DownloadByteLimit, kKilobytes},
    {65, 1, &C::Conference, kAsIs},
    {80, 4, &C::LanguageExt, kAsIs, Readers::kType1},
    {84, 25, &C::UserName, kStripped, Readers::kType1},
    {109, 2, &C::TimeAllowed, kInt16},
    {111, 1, &C::NodeNumber, kByte},
    {125, 1, &C::ComPort, kDigit},
};

// The caller's record of the users file; the USERS.SYS type takes only the three dates.
constexpr Field kPcbUserFields[] = {
    {25, 24, &C::City, kStripped, Readers::kType1},
    {61, 13, &C::DataPhone, kStripped, Readers::kType1},
    {74, 13, &C::HomePhone, kStripped, Readers::kType1},
    {87, 6, &C::LastCallDate, kYymmdd},
    {98, 1, &C::ExpertMode, kAsIs, Readers::kType1},
    {99, 1, &C::Protocol, kAsIs, Readers::kType1},
    {101, 6, &C::LastScanDate, kAsIs},
    {107, 1, &C::SecurityLevel, kByte, Readers::kType1},
    {108, 2, &C::TimesOn, kInt16, Readers::kType1},
    {110, 1, &C::PageLength, kByte, Readers::kType1},
    {111, 2, &C::Uploads, kInt16, Readers::kType1},
    {113, 2, &C::Downloads, kInt16, Readers::kType1},
    {123, 30, &C::Comment, kAsIs, Readers::kType1},
    {185, 6, &C::ExpirationDate, kAsIs},
};

// The phones keep their NUL padding: only blanks are stripped from them.
constexpr Field kUsersSysFields[] = {
    {40, 26, &C::UserName, kNulStripped}, {66, 25, &C::City, kNulStripped},
    {91, 13, &C::Password, kNulStripped}, {104, 14, &C::DataPhone, kStripped},
    {118, 14, &C::HomePhone, kStripped},  {140, 1, &C::ExpertMode, kOneIsYes},
    {141, 1, &C::Protocol, kNulStripped}, {145, 2, &C::SecurityLevel, kInt16},
    {147, 2, &C::TimesOn, kInt16},        {149, 1, &C::PageLength, kByte},
    {150, 2, &C::Uploads, kInt16},        {152, 2, &C::Downloads, kInt16},
    {158, 31, &C::Comment, kNulStripped},
};

constexpr bool IsText(Conversion c) {
  switch (c) {
    case kYesText:
    case kOneIsYes:
    case kAsIs:
    case kStripped:
    case kUpperStripped:
    case kNulStripped:
    case kYymmdd:
      return true;
    default:
      return false;
  }
}

// The width a conversion needs; 0 for text of any width.
constexpr size_t WidthOf(Conversion c) {
  switch (c) {
    case kOnFlag:
    case kOneFlag:
    case kInt16:
    case kKilobytes:
      return 2;
    case kYesFlag:
    case kYesText:
    case kOneIsYes:
    case kByte:
    case kDigit:
      return 1;
    case kYymmdd:
      return 6;
    default:
      return 0;
  }
}

// Every row lies inside its record in offset order, has the width its conversion reads, and
// lands in a field of the conversion's kind, so Store never narrows a value that does not fit.
template <size_t N>
constexpr bool WellFormed(const Field (&table)[N], size_t record_length) {
  size_t previous = 0;
  for (const Field& f : table) {
    if (f.width == 0 || f.offset + f.width > record_length || f.offset < previous) return false;
    previous = f.offset;
    if (WidthOf(f.conversion) != 0 && WidthOf(f.conversion) != f.width) return false;
    const bool text_field = std::holds_alternative<std::string C::*>(f.target);
    if (text_field != IsText(f.conversion)) return false;
    if (f.conversion == kKilobytes && !std::holds_alternative<int32_t C::*>(f.target)) {
      return false;
    }
  }
  return true;
}
static_assert(WellFormed(kPcbSysFields, kPcbSysLength));
static_assert(WellFormed(kPcbUserFields, kPcbUserLength));
static_assert(WellFormed(kUsersSysFields, kUsersSysLength));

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
  return f.readers == Readers::kBoth || type == kPcboardSys;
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

// `path` without its last `count` characters.
std::string WithoutLast(const std::string& path, size_t count) {
  return path.substr(0, path.size() > count ? path.size() - count : 0);
}

// Both readers take the speeds first: an empty connect speed ends the door silently, before
// anything else is taken and with nothing written back.
void FillFromPcbSys(CallerRecord& rec) {
  Fill(rec, rec.PcbSysRecord, kPcbSysFields, IsSpeed);
  if (rec.BaudRate.empty()) throw DoorExit{};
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
    FillFromPcbSys(rec);
  });
  ReadPcboardDat(door);
  ReadUsersFile(door, location::kUsersFile);
}

void ReadUsersSys(Door& door) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = kUsersSys;
  const std::string pcboard_sys = WithoutLast(rec.DropFilePath, 9) + "PCBOARD.SYS";
  Guarded(door, location::kUsersSysPcboardSys, [&] {
    std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(pcboard_sys, false);
    if (file->Size() < static_cast<int64_t>(kPcbSysLength)) {
      file.reset();
      door.sys.console.Beep();
      door.sys.console.Write("Error reading PCBOARD.SYS" + std::string(kCrLf));
      Delay(door, 4);
      throw DoorExit{};
    }
    rec.PcbSysRecord = ReadRecord(*file, 1, kPcbSysLength);
    file.reset();
    FillFromPcbSys(rec);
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
