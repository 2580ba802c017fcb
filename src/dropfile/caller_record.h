// The caller record: the one set of values describing the caller, the line and this door run.
// Filled once by a drop-file reader, changed by a few sysop keys and the status line, written
// back at the end in the board's own format. Every field starts empty, 0 or false; the readers
// and writers turn the flags into what each file holds ("Y", "-1", "TRUE" and the like).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace kestrel {

// The lines of a text drop file that have no named field, kept by line number so the write-back
// puts each one back in its place: as text, or as a number of the line's width.
class RetainedLines {
 public:
  using Value = std::variant<std::string, int16_t, int32_t>;

  void SetText(int line, std::string text) { lines_[line] = std::move(text); }
  void SetInt16(int line, int16_t value) { lines_[line] = value; }
  void SetInt32(int line, int32_t value) { lines_[line] = value; }

  bool Has(int line) const { return lines_.count(line) != 0; }
  // The line as the write-back writes it: the text, or the number in decimal.
  // A line never stored is empty.
  std::string Text(int line) const;
  // The number of a retained number line; 0 for a text line or a line never stored.
  int32_t Number(int line) const;
  void Clear() { lines_.clear(); }

 private:
  std::map<int, Value> lines_;
};

// DropFileType values.
enum DropFileKind : int16_t {
  kNoDropFile = 0,
  kPcboardSys = 1,
  kUsersSys = 2,
  kDoorSys = 3,
  kCallinfoBbs = 4,
  kChainTxt = 5,
  kDorinfoDef = 6,
  kSfdoorsDat = 7,
  kUserinfoDat = 8,
  kGtuserBbs = 9,
  kTribbsSys = 10,
  kDoor32Sys = 11,
};

struct CallerRecord {
  // Door run and line.
  DropFileKind DropFileType = kNoDropFile;
  std::string DropFilePath;
  std::string UsersFilePath;
  int16_t ComPort = 0;
  std::string ComPortName;
  int16_t CommType = 0;    // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int32_t CommHandle = 0;  // DOOR32.SYS: the descriptor of the caller's tty or socket
  std::string BaudRate;
  std::string PortSpeed;
  bool LocalMode = false;     // no caller on a line: output goes to the console only
  bool LocalDisplay = false;  // the sysop's console shows the call
  bool PrinterOn = false;
  bool PageBell = false;
  bool CallerAlarm = false;
  bool ErrorCorrected = false;
  bool GraphicsMode = false;  // the caller takes colour
  std::string GraphicsText;
  bool AnsiActive = false;  // the caller's terminal takes ANSI sequences
  int16_t NodeNumber = 0;
  std::string SysopFlag;
  std::string NodeChatFlag;
  std::string LanguageExt;

  // Time.
  std::string LogonTime;
  int16_t LogonMinute = 0;
  int32_t LogonSecond = 0;
  int16_t TimeAllowed = 0;
  int16_t MinutesLeft = 0;
  int16_t MinutesUsed = 0;
  int16_t TimeLimit = 0;

  // Caller.
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  std::string Alias;
  std::string City;
  std::string HomePhone;
  std::string DataPhone;
  std::string Password;  // only read and written back; the door never checks it
  int32_t SecurityLevel = 0;
  int16_t TimesOn = 0;
  std::string LastCallDate;
  int16_t UserRecord = 0;
  int16_t PageLength = 0;
  std::string ExpertMode;
  std::string Protocol;
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  int32_t UploadK = 0;
  int32_t DownloadK = 0;
  int32_t DownloadKToday = 0;
  int32_t DownloadKLimit = 0;
  int32_t DownloadByteLimit = 0;
  int32_t FilesToday = 0;
  std::string Comment;
  std::string ExpirationDate;
  std::string LastScanDate;
  std::string Conference;
  std::string Birthdate;

  // Sysop and board.
  std::string SysopName;
  std::string BoardName;

  // Set elsewhere, read by the write-back.
  int16_t TimeAdjust = 0;
  std::string DoorName;
  std::string DoorVersion;

  // What the door does not interpret but writes back unchanged.
  RetainedLines Retained;
  // The board's text drop file's last line with text: a DOOR.SYS ends where the board's did.
  int16_t LastLineWithText = 0;
  std::string PcbSysRecord;    // PCBOARD.SYS, 128 bytes
  std::string PcbUserRecord;   // the caller's record of the users file, 400 bytes
  std::string UsersSysRecord;  // USERS.SYS, 258 bytes
};

// A member of the caller record as the drop-file formats' tables name it; a default one names
// none. Text and PCBoard codecs alike convert by the member's type.
using RecordField = std::variant<std::string CallerRecord::*, int16_t CallerRecord::*,
                                 int32_t CallerRecord::*, bool CallerRecord::*>;

constexpr bool NamesMember(const RecordField& field) {
  return std::visit([](auto member) { return member != nullptr; }, field);
}

// What `use` returns for the member `field` names in `rec`, passed by reference (const when `rec`
// is), so that one call reads or sets it by its type; R() without a call when it names none.
template <typename R, typename Record, typename Use>
R WithMember(Record& rec, const RecordField& field, Use&& use) {
  return std::visit(
      [&](auto member) -> R {
        if (member == nullptr) return R();
        return use(rec.*member);
      },
      field);
}

}  // namespace kestrel
