// Paths looked up as DOS names are: each component the exact name first, else the one entry
// whose name matches ignoring ASCII case; a backslash is taken as "/". Shared by SystemFiles and
// the held files, which look their path up again before each step.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::file_io {

struct Lookup {
  std::string path;  // on disk when found
  bool found = false;
  bool directory_found = false;  // the directory that holds the last component exists
};

// The path with each backslash a "/".
std::string Normalize(std::string_view path);

// `path` (normalized) as it is on disk, component by component.
Lookup Locate(const std::string& path);

// The path to create or replace; `directory_found` false when its directory is missing.
Lookup WriteTarget(std::string_view given);

// The missing file's error (53) when its directory exists, else path not found (76).
[[noreturn]] void ThrowMissing(const Lookup& lookup, const std::string& what,
                               const std::string& subject);

}  // namespace kestrel::platform::file_io
