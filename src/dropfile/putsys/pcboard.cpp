// The PCBoard write-back: the caller's record of the users file, PCBOARD.SYS and, for the
// USERS.SYS type, USERS.SYS, each written in place into the record kept from reading, so every
// byte the door does not set goes back as the board wrote it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "display/display.h"
#include "door/door.h"
#include "dropfile/caller_record.h"
#include "dropfile/getsys/pcboard_layout.h"
#include "dropfile/putsys.h"
#include "dropfile/text_format.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using namespace pcboard;
using platform::DoorFailure;

std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Low16(int64_t value) {
  const auto v = static_cast<uint16_t>(value);
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

int16_t Int16At(std::string_view record, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(record[offset]) |
                                                    static_cast<uint8_t>(record[offset + 1]) << 8));
}

const std::string& TextIn(const CallerRecord& rec, const Target& source) {
  return rec.*std::get<std::string C::*>(source);
}

int64_t NumberIn(const CallerRecord& rec, const Target& source) {
  return std::visit(
      [&](auto member) -> int64_t {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(rec.*member)>, std::string>) {
          return 0;  // the layout's static check keeps numeric puts on numeric fields
        } else {
          return rec.*member;
        }
      },
      source);
}

// Characters `from` (from 0) to `from + count` of `text`, as far as it has them.
std::string Part(const std::string& text, size_t from, size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

// MM-DD-YY as YYMMDD: the last two characters, the first two and characters 4-5.
std::string YymmddOf(const std::string& date) {
  return Part(date, date.size() - std::min<size_t>(date.size(), 2), 2) + Part(date, 0, 2) +
         Part(date, 3, 2);
}

// Days of the year before each month; the board's count has no leap day.
constexpr int kMonthOffsets[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The board's day number of a YYMMDD date. A month outside 1-12 (as in the "000000" of a user
// who never expires) adds nothing.
int64_t DayNumberOf(const std::string& yymmdd) {
  const auto number = [&](size_t from) {
    return static_cast<int64_t>(platform::NumberAtStart(Part(yymmdd, from, 2)));
  };
  const int64_t year = 1900 + number(0);
  const int64_t month = number(2);
  const int64_t day = number(4);
  const int64_t offset = month >= 1 && month <= 12 ? kMonthOffsets[month - 1] : 0;
  return (year * 36525 - 69397500) / 100 + day + offset;
}

// A security level or page length is stored as one character.
std::string CharOf(int64_t code) {
  if (code < 0 || code > 255) {
    throw DoorFailure(platform::error::kOverflow, std::to_string(code) + " does not fit one byte");
  }
  return std::string(1, static_cast<char>(static_cast<uint8_t>(code)));
}

std::string BytesOf(Door& door, const PutField& p, std::string_view kept) {
  const CallerRecord& rec = door.caller;
  switch (p.put) {
    case kSignFlag:
      return WithSign(static_cast<int32_t>(NumberIn(rec, p.source)));
    case kText:
      return TextIn(rec, p.source);
    case kStrippedText:
      return platform::Trim(TextIn(rec, p.source));
    case kLow16:
      return Low16(NumberIn(rec, p.source));
    case kToKilobytes:
      return Low16(NumberIn(rec, p.source) / 1024);
    case kChar:
      return CharOf(NumberIn(rec, p.source));
    case kToYymmdd:
      return YymmddOf(TextIn(rec, p.source));
    case kOne:
      return std::string(1, '\x01');
    case kTimeOfDay:
      return CurrentHhMm(door);
    case kPlusKept:
      return Low16(Int16At(kept, p.offset) + NumberIn(rec, p.source));
    case kDayNumber:
      return Low16(DayNumberOf(TextIn(rec, p.source)));
  }
  return {};
}

// The kept record with every put of this type applied; a value that cannot be stored fails
// before any byte of it reaches the file.
std::string Updated(Door& door, const std::string& kept, size_t length,
                    std::span<const PutField> puts) {
  if (kept.size() != length) {
    throw DoorFailure(platform::error::kInputPastEnd, "no record kept from reading");
  }
  std::string record = kept;
  for (const PutField& p : puts) {
    if (p.writers == Types::kType1 && door.caller.DropFileType != kPcboardSys) continue;
    record.replace(p.offset, p.width, Fit(BytesOf(door, p, kept), p.width));
  }
  return record;
}

// Writes record `number` (from 1) in place: no truncation, the other records untouched.
void WriteRecord(Door& door, const std::string& path, int32_t number, const std::string& bytes) {
  if (number < 1) {
    throw DoorFailure(platform::error::kBadRecordNumber,
                      "record " + std::to_string(number) + ": bad record number");
  }
  std::unique_ptr<platform::BinaryFile> file = door.sys.files.OpenBinary(path, true);
  file->WriteAt(int64_t{number - 1} * static_cast<int64_t>(bytes.size()), bytes);
}

void WriteUsersFileAndPcboardSys(Door& door, const std::string& pcboard_sys) {
  CallerRecord& rec = door.caller;
  rec.PcbUserRecord = Updated(door, rec.PcbUserRecord, kPcbUserLength, kPcbUserPuts);
  WriteRecord(door, rec.UsersFilePath, rec.UserRecord, rec.PcbUserRecord);
  rec.PcbSysRecord = Updated(door, rec.PcbSysRecord, kPcbSysLength, kPcbSysPuts);
  WriteRecord(door, pcboard_sys, 1, rec.PcbSysRecord);
}

}  // namespace

void WritePcboardSys(Door& door) {
  Guarded(door, location::kWriteBack,
          [&] { WriteUsersFileAndPcboardSys(door, door.caller.DropFilePath); });
}

void WriteUsersSys(Door& door) {
  Guarded(door, location::kWriteBack, [&] {
    CallerRecord& rec = door.caller;
    WriteUsersFileAndPcboardSys(door, PcboardSysBesideUsersSys(rec.DropFilePath));
    rec.UsersSysRecord = Updated(door, rec.UsersSysRecord, kUsersSysLength, kUsersSysPuts);
    WriteRecord(door, rec.DropFilePath, 1, rec.UsersSysRecord);
  });
}

}  // namespace kestrel
