#include "door/drop_file.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/console/console.h"
#include "door/door.h"
#include "door/error_trap.h"
#include "door/pauses.h"
#include "dropfile/formats/pcboard.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

using platform::DoorFailure;

// Up to `count` lines of the file, each stripped of blanks at both ends when `strip`.
DropFileLines ReadLinesOf(const platform::HeldFile& file, int count, bool strip) {
  std::vector<std::string> lines;
  std::unique_ptr<platform::TextReader> reader = file.OpenText();
  std::string line;
  while (static_cast<int>(lines.size()) < count && reader->ReadLine(line)) {
    lines.push_back(strip ? platform::Trim(line) : line);
  }
  return DropFileLines(std::move(lines));
}

void ReadTextFile(Door& door, const DropFileFormat& format) {
  CallerRecord& rec = door.caller;
  rec.DropFileType = format.kind;
  const std::string path = rec.DropFilePath;
  Guarded(door, format.location, [&] {
    CheckDropFile(door, path, format.location);
    door.frame.DropFile = door.sys.files.Hold(path);
    const DropFileLines lines = ReadLinesOf(*door.frame.DropFile, format.lines, format.strip);
    try {
      rec = format.read({lines, path, door.sys.clock.Now(), door.command_line.board_connection},
                        std::move(rec));
    } catch (const DoorFailure& failure) {
      if (!failure.Subject().empty()) throw;
      throw DoorFailure(failure.ErrorNumber(), failure.what(), path);  // the file the line is in
    }
  });
}

// ---- PCBoard's records, read and written in place

// Record `record` (counting from 1) of a file of `length`-byte records: a number below 1 or a
// record past the end is a run-time failure, never a read outside the file.
std::string ReadRecord(platform::BinaryFile& file, int32_t record, size_t length) {
  if (record < 1) {
    throw DoorFailure(platform::error::kBadRecordNumber,
                      "record " + std::to_string(record) + ": bad record number");
  }
  return file.ReadExactlyAt(int64_t{record - 1} * static_cast<int64_t>(length), length);
}

// Holds the file at `path` in `held` and reads its record `record`.
std::string ReadRecordOf(Door& door, std::unique_ptr<platform::HeldFile>& held,
                         const std::string& path, int32_t record, size_t length) {
  held = door.sys.files.Hold(path);
  return ReadRecord(*held->OpenBinary(false), record, length);
}

// Both PCBoard types take the speeds first: an empty connect speed ends the door without a word
// to anyone but the sysop's standard error, before anything else is taken and with nothing
// written back.
void TakePcboardSys(Door& door, const std::string& path, const std::string& record) {
  if (!pcboard::TakePcboardSys(door.caller, record)) {
    door.exit_report = path + " gives no connect speed: there is no caller to serve";
    throw DoorExit{};
  }
}

void ReadUsersFile(Door& door, int16_t location) {
  Guarded(door, location, [&] {
    CallerRecord& rec = door.caller;
    pcboard::TakeUsersRecord(rec, ReadRecordOf(door, door.frame.UsersFile, rec.UsersFilePath,
                                               rec.UserRecord, pcboard::kPcbUserLength));
  });
}

void ReadPcboardSys(Door& door) {
  CallerRecord& rec = door.caller;
  CheckDropFile(door, rec.DropFilePath, location::kPcboardSys);
  Guarded(door, location::kPcboardSys, [&] {
    TakePcboardSys(
        door, rec.DropFilePath,
        ReadRecordOf(door, door.frame.DropFile, rec.DropFilePath, 1, pcboard::kPcbSysLength));
  });
  ReadPcboardDat(door);
  ReadUsersFile(door, location::kUsersFile);
}

void ReadUsersSys(Door& door) {
  CallerRecord& rec = door.caller;
  const std::string pcboard_sys = pcboard::PcboardSysBesideUsersSys(rec.DropFilePath);
  Guarded(door, location::kUsersSysPcboardSys, [&] {
    door.frame.PcboardSysFile = door.sys.files.Hold(pcboard_sys);
    std::unique_ptr<platform::BinaryFile> file = door.frame.PcboardSysFile->OpenBinary(false);
    if (file->Size() < static_cast<int64_t>(pcboard::kPcbSysLength)) {
      file.reset();
      door.sys.console.Beep();
      door.sys.console.Write("Error reading PCBOARD.SYS" + std::string(kCrLf));
      ConsolePause(door, 4);
      door.exit_report = "Error reading PCBOARD.SYS: " + pcboard_sys + " is shorter than " +
                         std::to_string(pcboard::kPcbSysLength) + " bytes";
      throw DoorExit{};
    }
    const std::string record = ReadRecord(*file, 1, pcboard::kPcbSysLength);
    file.reset();
    TakePcboardSys(door, pcboard_sys, record);
  });
  ReadPcboardDat(door);
  ReadUsersFile(door, location::kUsersSysUsersFile);
  Guarded(door, location::kUsersSys, [&] {
    pcboard::TakeUsersSys(rec, ReadRecordOf(door, door.frame.DropFile, rec.DropFilePath, 1,
                                            pcboard::kUsersSysLength));
  });
}

// The file start-up read: the write-back writes that file and no other. Start-up holds every
// file of the format it read, or ends the program: a file not held here is a fault of the door.
const platform::HeldFile& Held(const std::unique_ptr<platform::HeldFile>& held) {
  if (held == nullptr) throw std::logic_error("a drop file written back that start-up never held");
  return *held;
}

// Writes record `number` (from 1) in place: no truncation, the other records untouched.
void WriteRecord(const platform::HeldFile& file, int32_t number, const std::string& bytes) {
  if (number < 1) {
    throw DoorFailure(platform::error::kBadRecordNumber,
                      "record " + std::to_string(number) + ": bad record number", file.path());
  }
  file.OpenBinary(true)->WriteAt(int64_t{number - 1} * static_cast<int64_t>(bytes.size()), bytes);
}

// The users file, PCBOARD.SYS and, for the USERS.SYS type, USERS.SYS, each written in place
// into the record kept from reading, so every byte the door does not set goes back as the board
// wrote it.
void WritePcboardRecords(Door& door) {
  const CallerRecord& rec = door.caller;
  const platform::LocalTime now = door.sys.clock.Now();
  const bool users_sys = rec.DropFileType == kUsersSys;
  DoorFrame& frame = door.frame;
  WriteRecord(Held(frame.UsersFile), rec.UserRecord, pcboard::UpdatedUsersRecord(rec, now));
  const platform::HeldFile& pcboard_sys =
      users_sys ? Held(frame.PcboardSysFile) : Held(frame.DropFile);
  WriteRecord(pcboard_sys, 1, pcboard::UpdatedPcboardSys(rec, now));
  if (users_sys) {
    WriteRecord(Held(frame.DropFile), 1, pcboard::UpdatedUsersSys(rec, now));
  }
}

}  // namespace

void ReadPcboardDat(Door& door) {
  Guarded(door, location::kPcboardDat, [&] {
    CallerRecord& rec = door.caller;
    const std::string path = pcboard::PcboardDatPath(rec, door.sys.env.Get("PCBDAT").value_or(""));
    std::unique_ptr<platform::TextReader> dat = door.sys.files.OpenText(path);
    std::string line;
    for (int n = 1; n <= pcboard::kPcboardDatLines; ++n) {
      if (!dat->ReadLine(line)) {
        throw DoorFailure(platform::error::kInputPastEnd,
                          "line " + std::to_string(n) + " is missing: the file ends after " +
                              std::to_string(n - 1) + " (line " +
                              std::to_string(pcboard::kUsersFileLine) + " names the users file)",
                          path);
      }
      if (n == pcboard::kUsersFileLine) rec.UsersFilePath = line;
    }
  });
}

void CheckDropFile(Door& door, const std::string& path, int16_t location) {
  if (door.sys.files.CanOpen(path)) return;
  // A regular file that is there but does not open (no descriptor left, no access) is told as
  // what opening it says; anything else is the board's file not being there, as always.
  int16_t error_number = platform::error::kFileNotFound;
  // "File not found" says it all of a name that is not there.
  std::string detail = door.sys.files.Resolve(path) ? "not a regular file" : "";
  // Only a regular file is opened: a FIFO at the name would hang the door.
  if (door.sys.files.IsRegularFile(path)) {
    try {
      door.sys.files.OpenText(path);
    } catch (const DoorFailure& failure) {
      error_number = failure.ErrorNumber();
      detail = failure.what();  // the system's reason
    }
  }
  // Said on the console only: the caller's line may not even be open yet.
  console::Console& con = door.sys.console;
  con.ClearTextArea();
  con.Beep();
  con.SetColor(12, 0);
  con.Locate(19, 20);
  con.Write("Error reading System File!!" + std::string(kCrLf));
  ConsolePause(door, 4);
  ErrorTrap(door, error_number, location, path, detail);
}

void ReadDropFile(Door& door, const DropFileFormat& format) {
  CallerRecord& rec = door.caller;
  if (format.storage == Storage::kPcboardRecords) {
    rec.DropFileType = format.kind;
    return format.kind == kUsersSys ? ReadUsersSys(door) : ReadPcboardSys(door);
  }
  if (format.read_first != kNoDropFile) {
    // The other file stands beside this one, in place of its name.
    const DropFileFormat& first = *FormatOf(format.read_first);
    const std::string path = rec.DropFilePath;
    rec.DropFilePath = path.substr(0, path.size() - format.name.size()) + std::string(first.name);
    ReadTextFile(door, first);
    rec.DropFilePath = path;
  }
  ReadTextFile(door, format);
}

bool WriteDropFile(Door& door) {
  const DropFileFormat* format = FormatOf(door.caller.DropFileType);
  if (format == nullptr || !format->WrittenBack()) return false;
  Guarded(door, location::kWriteBack, [&] {
    const CallerRecord& rec = door.caller;
    if (format->storage == Storage::kPcboardRecords) return WritePcboardRecords(door);
    Held(door.frame.DropFile).Replace(JoinedWithCrLf(format->write(rec)));
  });
  return true;
}

}  // namespace kestrel
