#include "door/command_line.h"

#include "platform/text.h"

namespace kestrel {
namespace {

// A first word that is itself a switch ("LOCAL", "FD", "/5", "*", "/%IRQ%"), not a path.
bool IsSwitchWord(const std::string& upper) {
  if (upper == "LOCAL" || upper == "FD" || upper == "%IRQ%") return true;
  if (upper.empty() || (upper[0] != '/' && upper[0] != '*')) return false;
  std::string_view tail = std::string_view(upper).substr(1);
  if (tail == "%IRQ%") return true;
  for (char c : tail) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line.text += ' ';
    line.text += args[i];
  }
  size_t blank = line.text.find(' ');
  std::string first = line.text.substr(0, blank);
  std::string rest = blank == std::string::npos ? std::string() : line.text.substr(blank);
  line.config_path = platform::Trim(first);
  std::string first_upper = platform::ToUpper(line.config_path);
  line.switches = platform::ToUpper(rest);
  if (IsSwitchWord(first_upper)) line.switches = first_upper + line.switches;
  return line;
}

}  // namespace kestrel
