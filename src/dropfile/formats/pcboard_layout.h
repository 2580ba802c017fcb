// The PCBoard record layouts: PCBOARD.SYS (128 bytes), a record of the board's users file
// (400 bytes) and USERS.SYS (258 bytes), each as a table of {offset, width, field, conversion}
// that the readers follow, and a table of the same shape for what the write-back puts into the
// kept records. Every byte that no put row names is written back as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dropfile/caller_record.h"
#include "platform/ascii.h"

namespace kestrel::pcboard {

inline constexpr size_t kPcbSysLength = 128;
inline constexpr size_t kPcbUserLength = 400;
inline constexpr size_t kUsersSysLength = 258;

enum class Conversion : uint8_t {
  kOnFlag,         // a flag: set when the two bytes are exactly "-1"
  kYesFlag,        // a flag: set when the byte is "Y"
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

// Which types take a row: both, or PCBOARD.SYS (type 1) only.
enum class Types : uint8_t { kBoth, kType1 };

struct Field {
  size_t offset;
  size_t width;
  RecordField target;
  Conversion conversion;
  Types readers = Types::kBoth;
};

// What the write-back puts at an offset of a kept record.
enum class Put : uint8_t {
  kSignFlag,      // a flag as a number with sign position: "-1", " 0"
  kText,          // cut or blank-padded to the width
  kStrippedText,  // blanks stripped, then cut or padded
  kLow16,         // the low 16 bits, little-endian
  kToKilobytes,   // an int32 byte count divided by 1024, low 16 bits
  kChar,          // the character whose code is the number; outside 0-255 is error 6
  kToYymmdd,      // an MM-DD-YY text as YYMMDD
  kOne,           // the byte value 1
  kTimeOfDay,     // the first five characters of the time of day, padded
  kPlusKept,      // the kept int16 plus the field, low 16 bits
  kDayNumber,     // the day number of a YYMMDD text, low 16 bits
};

struct PutField {
  size_t offset;
  size_t width;
  RecordField source;  // unused for kOne and kTimeOfDay
  Put put;
  Types writers = Types::kBoth;
};

using C = CallerRecord;
using enum Conversion;
using enum Put;

inline constexpr Field kPcbSysFields[] = {
    {0, 2, &C::LocalDisplay, kOnFlag},
    {2, 2, &C::PrinterOn, kOnFlag},
    {4, 2, &C::PageBell, kOnFlag},
    {6, 2, &C::CallerAlarm, kOnFlag},
    {8, 1, &C::SysopFlag, kStripped},
    {9, 2, &C::ErrorCorrected, kOnFlag},
    {11, 1, &C::GraphicsText, kYesText},
    {11, 1, &C::GraphicsMode, kYesFlag},
    {12, 1, &C::NodeChatFlag, kAsIs},
    {13, 5, &C::PortSpeed, kStripped},
    {18, 5, &C::BaudRate, kUpperStripped},
    {23, 2, &C::UserRecord, kInt16},
    {25, 15, &C::FirstName, kStripped},
    {40, 12, &C::Password, kStripped, Types::kType1},
    {52, 2, &C::LogonMinute, kInt16},
    {54, 2, &C::MinutesUsed, kInt16, Types::kType1},
    {56, 5, &C::LogonTime, kAsIs},
    {61, 2, &C::TimeLimit, kInt16},
    {63, 2, &C::DownloadByteLimit, kKilobytes},
    {65, 1, &C::Conference, kAsIs},
    {80, 4, &C::LanguageExt, kAsIs, Types::kType1},
    {84, 25, &C::UserName, kStripped, Types::kType1},
    {109, 2, &C::TimeAllowed, kInt16},
    {111, 1, &C::NodeNumber, kByte},
    {125, 1, &C::ComPort, kDigit},
};

// The time left is read into TimeAllowed but written back from MinutesLeft.
inline constexpr PutField kPcbSysPuts[] = {
    {0, 2, &C::LocalDisplay, kSignFlag},
    {2, 2, &C::PrinterOn, kSignFlag},
    {4, 2, &C::PageBell, kSignFlag},
    {6, 2, &C::CallerAlarm, kSignFlag},
    {8, 1, &C::SysopFlag, kText},
    {11, 1, &C::GraphicsText, kText},
    {12, 1, &C::NodeChatFlag, kText},
    {54, 2, &C::MinutesUsed, kLow16},
    {63, 2, &C::DownloadByteLimit, kToKilobytes},
    {80, 4, &C::LanguageExt, kStrippedText, Types::kType1},
    {109, 2, &C::MinutesLeft, kLow16},
};

// The caller's record of the users file; the USERS.SYS type reads only the three dates but
// writes every row back.
inline constexpr Field kPcbUserFields[] = {
    {25, 24, &C::City, kStripped, Types::kType1},
    {61, 13, &C::DataPhone, kStripped, Types::kType1},
    {74, 13, &C::HomePhone, kStripped, Types::kType1},
    {87, 6, &C::LastCallDate, kYymmdd},
    {98, 1, &C::ExpertMode, kAsIs, Types::kType1},
    {99, 1, &C::Protocol, kAsIs, Types::kType1},
    {101, 6, &C::LastScanDate, kAsIs},
    {107, 1, &C::SecurityLevel, kByte, Types::kType1},
    {108, 2, &C::TimesOn, kInt16, Types::kType1},
    {110, 1, &C::PageLength, kByte, Types::kType1},
    {111, 2, &C::Uploads, kInt16, Types::kType1},
    {113, 2, &C::Downloads, kInt16, Types::kType1},
    {123, 30, &C::Comment, kAsIs, Types::kType1},
    {185, 6, &C::ExpirationDate, kAsIs},
};

inline constexpr PutField kPcbUserPuts[] = {
    {25, 24, &C::City, kText},         {61, 13, &C::DataPhone, kText},
    {74, 13, &C::HomePhone, kText},    {87, 6, &C::LastCallDate, kToYymmdd},
    {98, 1, &C::ExpertMode, kText},    {99, 1, &C::Protocol, kText},
    {101, 6, &C::LastScanDate, kText}, {107, 1, &C::SecurityLevel, kChar},
    {108, 2, &C::TimesOn, kLow16},     {110, 1, &C::PageLength, kChar},
    {111, 2, &C::Uploads, kLow16},     {113, 2, &C::Downloads, kLow16},
    {123, 30, &C::Comment, kText},     {185, 6, &C::ExpirationDate, kText},
};

// The phones keep their NUL padding: only blanks are stripped from them.
inline constexpr Field kUsersSysFields[] = {
    {40, 26, &C::UserName, kNulStripped}, {66, 25, &C::City, kNulStripped},
    {91, 13, &C::Password, kNulStripped}, {104, 14, &C::DataPhone, kStripped},
    {118, 14, &C::HomePhone, kStripped},  {140, 1, &C::ExpertMode, kOneIsYes},
    {141, 1, &C::Protocol, kNulStripped}, {145, 2, &C::SecurityLevel, kInt16},
    {147, 2, &C::TimesOn, kInt16},        {149, 1, &C::PageLength, kByte},
    {150, 2, &C::Uploads, kInt16},        {152, 2, &C::Downloads, kInt16},
    {158, 31, &C::Comment, kNulStripped},
};

// The last-call day number (132) and the values from 154 on stay as read, except the minutes
// used today (220) and the expiration day number (222).
inline constexpr PutField kUsersSysPuts[] = {
    {39, 1, {}, kOne},
    {134, 6, {}, kTimeOfDay},
    {141, 1, &C::Protocol, kText},
    {145, 2, &C::SecurityLevel, kLow16},
    {149, 1, &C::PageLength, kChar},
    {150, 2, &C::Uploads, kLow16},
    {152, 2, &C::Downloads, kLow16},
    {220, 2, &C::TimeAdjust, kPlusKept},
    {222, 2, &C::ExpirationDate, kDayNumber},
};

// What a conversion gives, text or a flag, and so the kind of field its row must name.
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

constexpr bool IsFlag(Conversion c) {
  return c == kOnFlag || c == kYesFlag;
}

// The width a conversion needs; 0 for text of any width.
constexpr size_t WidthOf(Conversion c) {
  switch (c) {
    case kOnFlag:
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
// lands in a field of the conversion's kind (text, flag or number), so a reader never narrows a
// value that does not fit.
template <size_t N>
constexpr bool WellFormed(const Field (&table)[N], size_t record_length) {
  size_t previous = 0;
  for (const Field& f : table) {
    if (f.width == 0 || f.offset + f.width > record_length || f.offset < previous) return false;
    previous = f.offset;
    if (WidthOf(f.conversion) != 0 && WidthOf(f.conversion) != f.width) return false;
    const bool text_field = std::holds_alternative<std::string C::*>(f.target);
    if (text_field != IsText(f.conversion)) return false;
    const bool flag_field = std::holds_alternative<bool C::*>(f.target);
    if (flag_field != IsFlag(f.conversion)) return false;
    if (f.conversion == kKilobytes && !std::holds_alternative<int32_t C::*>(f.target)) {
      return false;
    }
  }
  return true;
}
static_assert(WellFormed(kPcbSysFields, kPcbSysLength));
static_assert(WellFormed(kPcbUserFields, kPcbUserLength));
static_assert(WellFormed(kUsersSysFields, kUsersSysLength));

// The width a put writes; 0 for text of any width.
constexpr size_t WidthOf(Put p) {
  switch (p) {
    case kSignFlag:
    case kLow16:
    case kToKilobytes:
    case kPlusKept:
    case kDayNumber:
      return 2;
    case kChar:
    case kOne:
      return 1;
    case kToYymmdd:
      return 6;
    default:
      return 0;
  }
}

// The puts a source of this kind serves: text for the text puts, a flag for the flag put, a
// number for the others.
constexpr bool SourceFits(const PutField& p) {
  const bool text = std::holds_alternative<std::string C::*>(p.source);
  const bool flag = std::holds_alternative<bool C::*>(p.source);
  const bool empty = !NamesMember(p.source);
  switch (p.put) {
    case kOne:
    case kTimeOfDay:
      return empty;
    case kText:
    case kStrippedText:
    case kToYymmdd:
    case kDayNumber:
      return text && !empty;
    case kSignFlag:
      return flag && !empty;
    default:
      return !text && !flag && !empty;
  }
}

// Puts do not overlap, lie inside the record in offset order, have their put's width, and
// either land exactly on a row the readers take or on bytes no row reads: the writers and the
// readers describe one layout.
template <size_t N, size_t M>
constexpr bool Agree(const PutField (&puts)[N], const Field (&fields)[M], size_t record_length) {
  size_t end = 0;
  for (const PutField& p : puts) {
    if (p.width == 0 || p.offset < end || p.offset + p.width > record_length) return false;
    end = p.offset + p.width;
    if (WidthOf(p.put) != 0 && WidthOf(p.put) != p.width) return false;
    if (!SourceFits(p)) return false;
    for (const Field& f : fields) {
      const bool same = f.offset == p.offset && f.width == p.width;
      const bool apart = f.offset + f.width <= p.offset || p.offset + p.width <= f.offset;
      if (!same && !apart) return false;
    }
  }
  return true;
}
static_assert(Agree(kPcbSysPuts, kPcbSysFields, kPcbSysLength));
static_assert(Agree(kPcbUserPuts, kPcbUserFields, kPcbUserLength));
static_assert(Agree(kUsersSysPuts, kUsersSysFields, kUsersSysLength));

// `path` without its last `count` characters.
inline std::string WithoutLast(const std::string& path, size_t count) {
  return path.substr(0, path.size() > count ? path.size() - count : 0);
}

// The path with its last `count` characters replaced by `name` (capitals), in lower case when
// the replaced ones have no capital: the exact name the board gave is looked up first.
inline std::string ReplacingLast(const std::string& path, size_t count, std::string_view name) {
  std::string result = WithoutLast(path, count);
  bool capitals = false;
  for (size_t i = result.size(); i < path.size(); ++i) capitals |= path[i] >= 'A' && path[i] <= 'Z';
  for (const char c : name) result += capitals ? c : platform::AsciiLower(c);
  return result;
}

// PCBOARD.SYS of the USERS.SYS type: beside USERS.SYS, whose name is the path's last nine
// characters.
inline std::string PcboardSysBesideUsersSys(const std::string& users_sys_path) {
  return ReplacingLast(users_sys_path, 9, "PCBOARD.SYS");
}

}  // namespace kestrel::pcboard
