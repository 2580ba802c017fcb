#include "dropfile/text_format.h"

#include <stdexcept>

#include "door/door.h"
#include "dropfile/getsys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

const std::string kNoLine;

}  // namespace

const std::string& DropFileLines::operator[](int line) const {
  if (line < 1 || line > count()) return kNoLine;
  return lines_[static_cast<size_t>(line - 1)];
}

DropFileLines ReadDropFileLines(Door& door, const std::string& path, int count, int16_t location,
                                bool strip) {
  CheckDropFile(door, path, location);
  std::vector<std::string> lines;
  std::unique_ptr<platform::TextReader> reader = door.sys.files.OpenText(path);
  std::string line;
  while (static_cast<int>(lines.size()) < count && reader->ReadLine(line)) {
    lines.push_back(strip ? platform::Trim(line) : line);
  }
  return DropFileLines(std::move(lines));
}

int16_t Int16Of(std::string_view line) { return platform::ToInt16(platform::NumberAtStart(line)); }
int32_t Int32Of(std::string_view line) { return platform::ToInt32(platform::NumberAtStart(line)); }

std::string WithSign(int32_t value) {
  std::string text = value < 0 ? "" : " ";
  text += std::to_string(value);
  return text;
}

void SetLogonTime(CallerRecord& rec, std::string hh_mm) {
  rec.LogonTime = std::move(hh_mm);
  const std::string& t = rec.LogonTime;
  const std::string last_two = t.size() >= 2 ? t.substr(t.size() - 2) : t;
  rec.LogonMinute = platform::ToInt16(platform::NumberAtStart(t.substr(0, 2)) * 60 +
                                      platform::NumberAtStart(last_two));
}

std::string CurrentHhMm(Door& door) {
  return platform::HhMmText(door.sys.clock.Now());
}

void ApplyReadRules(CallerRecord& rec, const DropFileLines& lines, std::span<const ReadRule> rules) {
  for (const ReadRule& rule : rules) {
    const std::string& line = lines[rule.line];
    switch (rule.how) {
      case LineRead::kField:
        if (auto* text = std::get_if<std::string CallerRecord::*>(&rule.field)) {
          rec.**text = line;
        } else if (auto* n16 = std::get_if<int16_t CallerRecord::*>(&rule.field)) {
          rec.**n16 = Int16Of(line);
        } else if (auto* n32 = std::get_if<int32_t CallerRecord::*>(&rule.field)) {
          rec.**n32 = Int32Of(line);
        }
        break;
      case LineRead::kFlagY:
        if (auto* flag = std::get_if<int16_t CallerRecord::*>(&rule.field)) {
          rec.**flag = line == "Y" ? -1 : 0;
        }
        break;
      case LineRead::kRetainedText:
        rec.Retained.SetText(rule.line, line);
        break;
      case LineRead::kRetainedInt16:
        rec.Retained.SetInt16(rule.line, Int16Of(line));
        break;
      case LineRead::kRetainedInt32:
        rec.Retained.SetInt32(rule.line, Int32Of(line));
        break;
    }
  }
}

std::vector<std::string> ApplyWriteRules(const CallerRecord& rec, std::span<const WriteRule> rules) {
  std::vector<std::string> out;
  out.reserve(rules.size());
  for (const WriteRule& rule : rules) {
    std::string line;
    switch (rule.how) {
      case LineWrite::kField:
      case LineWrite::kSigned:
        if (auto* text = std::get_if<std::string CallerRecord::*>(&rule.field)) {
          line = rec.**text;
        } else {
          int32_t value = 0;
          if (auto* n16 = std::get_if<int16_t CallerRecord::*>(&rule.field)) value = rec.**n16;
          if (auto* n32 = std::get_if<int32_t CallerRecord::*>(&rule.field)) value = rec.**n32;
          line = rule.how == LineWrite::kSigned ? WithSign(value) : std::to_string(value);
        }
        break;
      case LineWrite::kYesNo:
        if (auto* flag = std::get_if<int16_t CallerRecord::*>(&rule.field)) {
          line.push_back(rec.**flag == -1 ? 'Y' : 'N');
        }
        break;
      case LineWrite::kRetained:
        line = rec.Retained.Text(rule.line);
        break;
    }
    out.push_back(std::move(line));
  }
  return out;
}

void WriteDropFileLines(Door& door, const std::string& path, const std::vector<std::string>& lines) {
  std::string contents;
  for (const std::string& line : lines) {
    contents += line;
    contents += kCrLf;
  }
  door.sys.files.Replace(path, contents);
}

}  // namespace kestrel
