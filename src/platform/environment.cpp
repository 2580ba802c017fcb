#include "platform/environment.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace kestrel::platform {

std::optional<std::string> SystemEnvironment::Get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int SystemEnvironment::OsMajorVersion() const {
  struct utsname u {};
  if (uname(&u) != 0) return 0;
  return std::atoi(u.release);
}

}  // namespace kestrel::platform
