// What the text drop-file readers and writers share: the lines of a file numbered from 1, the
// number conversions, and tables of {line, conversion, field} that a reader and a writer follow.
// Each format's own file holds its tables and whatever its format does beyond them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dropfile/caller_record.h"

namespace kestrel {

class Door;

// The lines of a text drop file, numbered from 1; a line past the end of the file is empty.
class DropFileLines {
 public:
  explicit DropFileLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  const std::string& operator[](int line) const;
  int count() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
};

// The readers' common frame: the existence check with `location`, then up to `count` lines of
// `path`, each stripped of blanks at both ends unless `strip` is false. Missing lines are empty.
DropFileLines ReadDropFileLines(Door& door, const std::string& path, int count, int16_t location,
                                bool strip = true);

// The number at the start of a line in its field's width; too large for it is error 6.
int16_t Int16Of(std::string_view line);
int32_t Int32Of(std::string_view line);

// A number "with sign position": a blank before a non-negative number, "-" before a negative.
std::string WithSign(int32_t value);

// LogonTime and LogonMinute from an "HH:MM" text.
void SetLogonTime(CallerRecord& rec, std::string hh_mm);
// The first five characters of the time of day, "HH:MM".
std::string CurrentHhMm(Door& door);

// A field of the caller record, or a retained line, as a table names it.
using RecordField = std::variant<std::string CallerRecord::*, int16_t CallerRecord::*,
                                 int32_t CallerRecord::*>;

enum class LineRead {
  kField,           // into the field: text as the line is, a number converted to its width
  kFlagY,           // into an int16 flag: -1 when the line is "Y", else 0
  kRetainedText,    // kept for the write-back as text
  kRetainedInt16,   // kept as a number of 16 bits
  kRetainedInt32,   // kept as a number of 32 bits
};

struct ReadRule {
  int line;
  LineRead how;
  RecordField field{};  // unused for retained lines
};

// Applies each rule, in table order, to the lines.
void ApplyReadRules(CallerRecord& rec, const DropFileLines& lines, std::span<const ReadRule> rules);

enum class LineWrite {
  kField,          // the field: text as it is, a number in decimal
  kSigned,         // a number with sign position
  kYesNo,          // "Y" when the int16 field is -1, else "N"
  kRetained,       // the retained line as it was kept
};

struct WriteRule {
  int line;
  LineWrite how;
  RecordField field{};  // unused for retained lines
};

// One line for each rule, in table order; a rule's line number must be its position + 1.
std::vector<std::string> ApplyWriteRules(const CallerRecord& rec, std::span<const WriteRule> rules);

// The write-back of a text drop file: the lines joined with CR LF, replacing the file at once so
// a failure leaves the board's original as it was.
void WriteDropFileLines(Door& door, const std::string& path, const std::vector<std::string>& lines);

// True when the table's line numbers never go back and stay within 1 to `line_count` (a line
// may have several rules, and a line with none is skipped).
constexpr bool ReadRulesInOrder(std::span<const ReadRule> rules, int line_count) {
  int previous = 1;
  for (const ReadRule& rule : rules) {
    if (rule.line < previous || rule.line > line_count) return false;
    previous = rule.line;
  }
  return true;
}

// True when the table's line numbers run 1, 2, 3, ... in order.
constexpr bool LinesInOrder(std::span<const WriteRule> rules) {
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].line != static_cast<int>(i) + 1) return false;
  }
  return true;
}

}  // namespace kestrel
