// Descriptor and terminal helpers the back ends share: the modem's carrier, a bounded drain,
// and non-blocking transfers that tell "no data" from "gone". Raw mode is platform/terminal_mode.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace kestrel::serial::io {

// Waits at most `limit_ms` for the terminal's output queue to empty; false when it did not.
bool DrainOutput(int fd, int limit_ms);

// 1 when DCD is up, 0 when down or the line fails, -1 when the tty has no modem lines.
int ModemCarrier(int fd);

// Appends what can be read now without waiting (at most 64 KiB). False at end of file or on an
// error other than "try again".
bool ReadAvailable(int fd, bool socket, std::string& in);

// Writes what fits now: the count written, 0 when full or interrupted, -1 when gone.
ssize_t WriteSome(int fd, bool socket, std::string_view data);

// Removes the caller's XON and XOFF from `in` after `from`; the last of them sets `paused`.
void TakeFlowControl(std::string& in, size_t from, bool& paused);

}  // namespace kestrel::serial::io
