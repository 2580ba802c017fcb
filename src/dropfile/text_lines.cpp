#include "dropfile/text_lines.h"

#include <type_traits>

#include "platform/errors.h"
#include "platform/text.h"

namespace kestrel {
namespace {

const std::string kNoLine;

void ReadField(CallerRecord& rec, const RecordField& field, const std::string& line) {
  WithMember<void>(rec, field, [&](auto& value) {
    using Value = std::remove_reference_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      value = line;
    } else if constexpr (std::is_same_v<Value, bool>) {
      value = line == "Y";
    } else if constexpr (std::is_same_v<Value, int16_t>) {
      value = Int16Of(line);
    } else {
      value = Int32Of(line);
    }
  });
}

std::string WriteField(const CallerRecord& rec, const RecordField& field, bool with_sign) {
  return WithMember<std::string>(rec, field, [&](const auto& value) -> std::string {
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      return value;
    } else if constexpr (std::is_same_v<Value, bool>) {
      return value ? "Y" : "N";
    } else {
      return with_sign ? WithSign(value) : std::to_string(value);
    }
  });
}

void ReadRule(CallerRecord& rec, const LineRule& rule, const std::string& line) {
  switch (rule.how) {
    case Line::kField:
    case Line::kSigned:
      ReadField(rec, rule.field, line);
      break;
    case Line::kFieldKept:
      ReadField(rec, rule.field, line);
      rec.Retained.SetText(rule.line, line);
      break;
    case Line::kKeptText:
      rec.Retained.SetText(rule.line, line);
      break;
    case Line::kKeptInt16:
      rec.Retained.SetInt16(rule.line, Int16Of(line));
      break;
    case Line::kKeptInt32:
      rec.Retained.SetInt32(rule.line, Int32Of(line));
      break;
    case Line::kWritten:
    case Line::kCode:
      break;
  }
}

}  // namespace

const std::string& DropFileLines::operator[](int line) const {
  if (line < 1 || line > count()) return kNoLine;
  return lines_[static_cast<size_t>(line - 1)];
}

int16_t Int16Of(std::string_view line) {
  return platform::ToInt16(platform::NumberAtStart(line));
}
int32_t Int32Of(std::string_view line) {
  return platform::ToInt32(platform::NumberAtStart(line));
}

std::string WithSign(int32_t value) {
  std::string text = value < 0 ? "" : " ";
  text += std::to_string(value);
  return text;
}

int16_t ComPortIn(std::string_view line, PortColon colon) {
  const bool with_colon = line.size() == 5 && line[4] == ':';
  if (with_colon ? colon == PortColon::kNone : colon == PortColon::kRequired) return 0;
  if (with_colon) line.remove_suffix(1);
  if (line.size() != 4 || line.substr(0, 3) != "COM") return 0;
  return line[3] >= '1' && line[3] <= '4' ? static_cast<int16_t>(line[3] - '0') : 0;
}

void SetLogonTime(CallerRecord& rec, std::string hh_mm) {
  rec.LogonTime = std::move(hh_mm);
  const std::string& t = rec.LogonTime;
  const std::string last_two = t.size() >= 2 ? t.substr(t.size() - 2) : t;
  rec.LogonMinute = platform::ToInt16(platform::NumberAtStart(t.substr(0, 2)) * 60 +
                                      platform::NumberAtStart(last_two));
}

void ReadLines(CallerRecord& rec, const DropFileLines& lines, std::span<const LineRule> rules) {
  for (const LineRule& rule : rules) {
    try {
      ReadRule(rec, rule, lines[rule.line]);
    } catch (const platform::DoorFailure& failure) {
      // The sysop mends a drop file by its line numbers.
      throw platform::DoorFailure(failure.ErrorNumber(),
                                  "line " + std::to_string(rule.line) + ": " + failure.what(),
                                  failure.Subject());
    }
  }
}

std::vector<std::string> WriteLines(const CallerRecord& rec, std::span<const LineRule> rules) {
  std::vector<std::string> out;
  out.reserve(rules.size());
  for (const LineRule& rule : rules) {
    const RecordField& field = NamesMember(rule.written) ? rule.written : rule.field;
    switch (rule.how) {
      case Line::kField:
      case Line::kWritten:
        out.push_back(WriteField(rec, field, false));
        break;
      case Line::kSigned:
        out.push_back(WriteField(rec, field, true));
        break;
      case Line::kFieldKept:
      case Line::kKeptText:
      case Line::kKeptInt16:
      case Line::kKeptInt32:
        out.push_back(rec.Retained.Text(rule.line));
        break;
      case Line::kCode:
        out.emplace_back();
        break;
    }
  }
  return out;
}

}  // namespace kestrel
