#include "dropfile/caller_record.h"

namespace kestrel {

std::string RetainedLines::Text(int line) const {
  auto it = lines_.find(line);
  if (it == lines_.end()) return {};
  return std::visit(
      [](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
          return v;
        } else {
          return std::to_string(v);
        }
      },
      it->second);
}

int32_t RetainedLines::Number(int line) const {
  auto it = lines_.find(line);
  if (it == lines_.end()) return 0;
  if (auto* v = std::get_if<int16_t>(&it->second)) return *v;
  if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
  return 0;
}

}  // namespace kestrel
