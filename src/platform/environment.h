// Environment variables and the operating system's version, behind an interface for tests.
#pragma once

#include <optional>
#include <string>

namespace kestrel::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  // Stands in for the DOS major version; any supported Linux passes the door's check.
  virtual int OsMajorVersion() const = 0;
};

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override;
  int OsMajorVersion() const override;
};

}  // namespace kestrel::platform
