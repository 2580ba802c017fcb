#include "platform/reopen.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace kestrel::platform {
namespace {

int OpenSame(const char* path, int flags, const struct stat& want) {
  const int fd = open(path, flags);
  if (fd < 0) return -1;
  struct stat got {};
  if (fstat(fd, &got) != 0 || !SameEndpoint(want, got)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int ReopenNonBlocking(int fd, int access) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // /proc reaches a pipe as well as a terminal; the terminal's name serves where /proc is not
  // mounted.
  int mine = OpenSame(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags, st);
  if (mine < 0 && isatty(fd)) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) == 0) mine = OpenSame(name, flags, st);
  }
  return mine;
}

bool SameEndpoint(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kestrel::platform
