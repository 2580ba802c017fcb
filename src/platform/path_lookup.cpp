#include "platform/path_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/ascii.h"
#include "platform/errors.h"

namespace kestrel::platform::file_io {
namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name of `name`'s entry in `dir` ("" is the current directory): the exact name when it
// exists, else the first in byte order of the names equal to it ignoring case.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  struct stat st {};
  if (::lstat(Join(dir, name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view candidate = e->d_name;
    if (EqualIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::string Normalize(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

Lookup Locate(const std::string& path) {
  Lookup result;
  if (path.empty()) return result;
  std::string resolved = path.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    bool last = path.find_first_not_of('/', end) == std::string::npos;
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") {
      resolved = Join(resolved, component);
    } else if (auto entry = FindEntry(resolved, component)) {
      resolved = Join(resolved, *entry);
    } else {
      struct stat st {};
      // "file.txt/x" is a missing path, as the kernel's ENOTDIR says, not a missing file.
      result.directory_found = last &&
                               ::stat(resolved.empty() ? "." : resolved.c_str(), &st) == 0 &&
                               S_ISDIR(st.st_mode);
      result.path = path;
      return result;
    }
  }
  // Keep a trailing slash so that "file/" still fails as the kernel says.
  if (path.back() == '/' && resolved.back() != '/') resolved += '/';
  result.path = resolved;
  result.found = true;
  result.directory_found = true;
  return result;
}

Lookup WriteTarget(std::string_view given) {
  std::string path = Normalize(given);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Lookup result;
  result.path = path;
  if (name.empty() || name == "." || name == "..") {
    Lookup whole = Locate(path);
    return whole.found ? whole : result;
  }
  std::string resolved_dir;
  if (!dir.empty()) {
    Lookup d = Locate(dir);
    if (!d.found) return result;
    resolved_dir = d.path;
  }
  result.directory_found = true;
  result.path = Join(resolved_dir, FindEntry(resolved_dir, name).value_or(name));
  return result;
}

[[noreturn]] void ThrowMissing(const Lookup& lookup, const std::string& what,
                               const std::string& subject) {
  if (lookup.directory_found) ThrowErrno(ENOENT, what, subject);
  throw DoorFailure(error::kPathNotFound, what + ": path not found", subject);
}

}  // namespace kestrel::platform::file_io
