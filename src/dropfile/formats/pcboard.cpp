#include "dropfile/formats/pcboard.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

#include "dropfile/text_lines.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace kestrel::pcboard {
namespace {

using platform::DoorFailure;

int16_t Int16At(std::string_view b) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8));
}

// ---- reading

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

bool FlagOf(std::string_view b, Conversion c) {
  return c == kOnFlag ? b == "-1" : b == "Y";
}

int32_t NumberOf(std::string_view b, Conversion c) {
  switch (c) {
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
  WithMember<void>(rec, f.target, [&](auto& value) {
    using Value = std::remove_reference_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      value = TextOf(bytes, f.conversion);
    } else if constexpr (std::is_same_v<Value, bool>) {
      value = FlagOf(bytes, f.conversion);
    } else {
      // WellFormed keeps int16 fields to values that fit them.
      value = static_cast<Value>(NumberOf(bytes, f.conversion));
    }
  });
}

bool ReadBy(const Field& f, DropFileKind type) {
  return f.readers == Types::kBoth || type == kPcboardSys;
}

bool IsSpeed(const Field& f) {
  return f.target == RecordField{&C::BaudRate} || f.target == RecordField{&C::PortSpeed};
}

// Stores the rows of `table` that this reader's type takes and `pick` selects.
template <typename Pick>
void Fill(CallerRecord& rec, std::string_view record, std::span<const Field> table, Pick pick) {
  for (const Field& f : table) {
    if (ReadBy(f, rec.DropFileType) && pick(f)) Store(rec, f, record);
  }
}

// ---- writing

std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Low16(int64_t value) {
  const auto v = static_cast<uint16_t>(value);
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

const std::string& TextIn(const CallerRecord& rec, const RecordField& source) {
  return rec.*std::get<std::string C::*>(source);
}

// A flag counts -1 when set, as the board's records hold it.
int64_t NumberIn(const CallerRecord& rec, const RecordField& source) {
  return WithMember<int64_t>(rec, source, [](const auto& value) -> int64_t {
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      return 0;  // the layout's static check keeps numeric puts on numeric fields
    } else if constexpr (std::is_same_v<Value, bool>) {
      return value ? -1 : 0;
    } else {
      return value;
    }
  });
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

std::string BytesOf(const CallerRecord& rec, const PutField& p, std::string_view kept,
                    const platform::LocalTime& now) {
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
      return platform::HhMmText(now);
    case kPlusKept:
      return Low16(Int16At(kept.substr(p.offset, 2)) + NumberIn(rec, p.source));
    case kDayNumber:
      return Low16(DayNumberOf(TextIn(rec, p.source)));
  }
  return {};
}

std::string Updated(const CallerRecord& rec, const std::string& kept, size_t length,
                    std::span<const PutField> puts, const platform::LocalTime& now) {
  if (kept.size() != length) {
    throw DoorFailure(platform::error::kInputPastEnd, "no record kept from reading");
  }
  std::string record = kept;
  for (const PutField& p : puts) {
    if (p.writers == Types::kType1 && rec.DropFileType != kPcboardSys) continue;
    record.replace(p.offset, p.width, Fit(BytesOf(rec, p, kept, now), p.width));
  }
  return record;
}

}  // namespace

bool TakePcboardSys(CallerRecord& rec, std::string_view record) {
  rec.PcbSysRecord = std::string(record);
  Fill(rec, record, kPcbSysFields, IsSpeed);
  if (rec.BaudRate.empty()) return false;
  Fill(rec, record, kPcbSysFields, [](const Field& f) { return !IsSpeed(f); });
  return true;
}

void TakeUsersRecord(CallerRecord& rec, std::string_view record) {
  rec.PcbUserRecord = std::string(record);
  Fill(rec, record, kPcbUserFields, [](const Field&) { return true; });
}

void TakeUsersSys(CallerRecord& rec, std::string_view record) {
  rec.UsersSysRecord = std::string(record);
  Fill(rec, record, kUsersSysFields, [](const Field&) { return true; });
}

std::string PcboardDatPath(const CallerRecord& rec, std::string_view pcbdat) {
  if (!pcbdat.empty()) return std::string(pcbdat);
  if (rec.DropFileType == kUsersSys) return ReplacingLast(rec.DropFilePath, 9, "PCBOARD.DAT");
  return ReplacingLast(platform::Trim(rec.DropFilePath), 3, "DAT");
}

std::string UpdatedPcboardSys(const CallerRecord& rec, const platform::LocalTime& now) {
  return Updated(rec, rec.PcbSysRecord, kPcbSysLength, kPcbSysPuts, now);
}

std::string UpdatedUsersRecord(const CallerRecord& rec, const platform::LocalTime& now) {
  return Updated(rec, rec.PcbUserRecord, kPcbUserLength, kPcbUserPuts, now);
}

std::string UpdatedUsersSys(const CallerRecord& rec, const platform::LocalTime& now) {
  return Updated(rec, rec.UsersSysRecord, kUsersSysLength, kUsersSysPuts, now);
}

}  // namespace kestrel::pcboard
