// The PCBoard board files built from their record layouts, for the readers' and the writers'
// tests: PCBOARD.SYS, PCBOARD.DAT, a users file of three records and USERS.SYS.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/fakes.h"

namespace kestrel::pcboard_files {

using testing::TempDir;

// A record of `length` copies of `fill` with bytes placed at offsets.
class Record {
 public:
  Record(size_t length, char fill) : bytes_(length, fill) {}
  Record& Put(size_t offset, const std::string& bytes) {
    if (offset + bytes.size() > bytes_.size()) throw std::logic_error("field past the record");
    bytes_.replace(offset, bytes.size(), bytes);
    return *this;
  }
  Record& Int16(size_t offset, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    return Put(offset, {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)});
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The caller's record is the second of three, so a reader that is off by one record is caught.
inline constexpr int16_t kCallerRecord = 2;

inline Record DefaultPcbSys() {
  Record r(128, ' ');
  r.Put(13, "19200").Put(18, "2400 ").Int16(23, kCallerRecord);
  return r;
}

inline Record OtherUser() {
  return Record(400, 'x');
}

inline Record DefaultUsersSys() {
  Record r(258, '\0');
  r.Put(40, "MARY MAJOR").Put(91, "HUSH");
  return r;
}

// The board's files on disk in lower case; the door names them in upper case with backslashes.
struct Board {
  Board() { std::filesystem::create_directory(dir.path() + "/main"); }

  std::string Upper(const std::string& name) const {
    return platform::ToUpper(dir.path()) + "/" + name;
  }
  std::string Dos(const std::string& name) const {
    std::string path = Upper(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  static std::string DatText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }
  void Write() const {
    std::string all;
    for (const Record& r : users) all += r.bytes();
    const std::pair<const char*, std::string> files[] = {{"pcboard.sys", pcb_sys},
                                                         {"pcboard.dat", DatText(dat)},
                                                         {"main/users", all},
                                                         {"users.sys", users_sys}};
    for (const auto& [name, bytes] : files) {
      std::filesystem::remove(dir.path() + "/" + name);
      if (!missing.count(name)) dir.Write(name, bytes);
    }
  }

  TempDir dir;
  std::string pcb_sys = DefaultPcbSys().bytes();
  std::vector<Record> users = {OtherUser(), Record(400, ' '), OtherUser()};
  std::string users_sys = DefaultUsersSys().bytes();
  std::vector<std::string> dat = [this] {
    std::vector<std::string> lines(119);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = "line " + std::to_string(i + 1);
    lines[28] = Dos("MAIN/USERS");
    return lines;
  }();
  std::map<std::string, std::string> env;
  std::set<std::string> missing;  // files not written
};

}  // namespace kestrel::pcboard_files
