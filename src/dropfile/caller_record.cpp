#include "dropfile/caller_record.h"

namespace kestrel {

std::string RetainedLines::Text(int line) const {
  auto it = lines_.find(line);
  if (it == lines_.end()) return {};
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::to_string(Number(line));
}

int32_t RetainedLines::Number(int line) const {
  auto it = lines_.find(line);
  if (it == lines_.end()) return 0;
  if (auto* v = std::get_if<int16_t>(&it->second)) return *v;
  if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
  return 0;
}

}  // namespace kestrel
