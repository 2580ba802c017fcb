// A second open of the terminal or pipe behind a descriptor, for status flags of the door's own:
// O_NONBLOCK set on a descriptor the board or the sysop's shell shares would change it for them.
#pragma once

#include <sys/stat.h>

namespace kestrel::platform {

// A new open file description of what `fd` reaches (a terminal or a pipe), non-blocking,
// close-on-exec and never made the controlling terminal; `access` is O_RDONLY, O_WRONLY or
// O_RDWR. -1 when it cannot be opened, or the open reaches something other than `fd` does.
int ReopenNonBlocking(int fd, int access);

// One terminal (whichever of its nodes was opened), or one socket, pipe or file.
bool SameEndpoint(const struct stat& a, const struct stat& b);

}  // namespace kestrel::platform
