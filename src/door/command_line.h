// The door's command line: the configuration path and the switches LOCAL, FD, "/" or "*" with
// an IRQ number, %IRQ%, NOPAUSE, TELNET, NOTELNET, UTF8, and DROPFILE=PATH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct CommandLine {
  // The arguments joined with single blanks, as DOS handed the door its command tail.
  std::string text;
  // The first word, blanks trimmed, as typed (not upper-cased): Linux paths are case-sensitive.
  std::string config_path;
  // Where switches are searched, upper-cased: the words after the first, and the first word
  // too when it is itself a switch. Nearly every Linux path holds "/" and many hold "LOCAL" or
  // "FD" (/usr/local/...); searching the path would put such doors in local mode.
  std::string switches;
  // DROPFILE=PATH: the drop file's path as given, in its own letter case; empty when not given.
  // Its word is no part of `switches`.
  std::string drop_file;

  // A switch of the old door, looked for as a substring ("FD", "LOCAL", "/").
  bool Has(std::string_view needle) const { return switches.find(needle) != std::string::npos; }
  // A switch that must stand as a word of its own, in any case ("TELNET" is not "NOTELNET").
  bool HasWord(std::string_view word) const;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace kestrel
