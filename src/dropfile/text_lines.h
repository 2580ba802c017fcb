// What the text drop-file formats share: a file's lines numbered from 1, the number and flag
// conversions, and the table of {line, how, field} that one format's reader and writer both
// follow. Each format's own file holds its table and whatever its format does beyond it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/caller_record.h"

namespace kestrel {

// The lines of a text drop file, numbered from 1; a line past the end of the file is empty.
class DropFileLines {
 public:
  explicit DropFileLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  const std::string& operator[](int line) const;
  int count() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
};

// The number at the start of a line in its field's width; too large for it is error 6.
int16_t Int16Of(std::string_view line);
int32_t Int32Of(std::string_view line);

// A number "with sign position": a blank before a non-negative number, "-" before a negative.
std::string WithSign(int32_t value);

// Whether a port's name ends in a colon: "COM2" or "COM2:".
enum class PortColon { kNone, kOptional, kRequired };
// The n of "COMn" for n 1 to 4, with the colon as `colon` says; 0 for any other text.
int16_t ComPortIn(std::string_view line, PortColon colon);

// LogonTime and LogonMinute from an "HH:MM" text.
void SetLogonTime(CallerRecord& rec, std::string hh_mm);

// How a line is read and how it is written back. A field converts by its type: text as the
// line is, a number in its width (written in decimal), a flag true for "Y" (written "Y" or "N").
enum class Line : uint8_t {
  kField,      // the field both ways (written from `written` when a table gives it)
  kSigned,     // a number field, written with sign position
  kKeptText,   // no field: kept by line number as text and written back as kept
  kKeptInt16,  // kept as a number of 16 bits
  kKeptInt32,  // kept as a number of 32 bits
  kFieldKept,  // read into the field and kept as text too; written back as kept
  kWritten,    // the format's own code reads it; written from the field
  kCode,       // the format's own code reads and writes it (the table writes it empty)
};

struct LineRule {
  int line;
  Line how;
  RecordField field{};
  RecordField written{};  // the field written back when it is another (the time left)
};

// Reads every rule's line into the record, in table order.
void ReadLines(CallerRecord& rec, const DropFileLines& lines, std::span<const LineRule> rules);

// One line for each rule, in table order.
std::vector<std::string> WriteLines(const CallerRecord& rec, std::span<const LineRule> rules);

// True when the table names lines 1 to `count` each once, in order: what a format written back
// needs, so that the write-back puts every line in its place.
constexpr bool CoversLines(std::span<const LineRule> rules, int count) {
  if (static_cast<int>(rules.size()) != count) return false;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].line != static_cast<int>(i) + 1) return false;
  }
  return true;
}

// True when the table's lines go forward within 1 to `count`: enough for a format never
// written back.
constexpr bool LinesForward(std::span<const LineRule> rules, int count) {
  int previous = 0;
  for (const LineRule& rule : rules) {
    if (rule.line <= previous || rule.line > count) return false;
    previous = rule.line;
  }
  return true;
}

}  // namespace kestrel
