// Descriptor and terminal helpers the back ends share: raw mode, the modem's carrier, a bounded
// drain, and non-blocking transfers that tell "no data" from "gone".
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace kestrel::serial::io {

// Puts the terminal `fd` in raw 8-bit mode with XON/XOFF both ways and RTS/CTS, VMIN 1, VTIME 0,
// the speed unchanged; `saved` receives the settings before. False (errno set) when the
// settings cannot be read or raw mode did not take (RTS/CTS may be refused).
bool SetRaw(int fd, termios& saved);

// Puts `saved` back. `hupcl_off` clears HUPCL so the last close does not hang up the caller.
void Restore(int fd, termios saved, bool hupcl_off);

// Waits at most `limit_ms` for the terminal's output queue to empty; false when it did not.
bool DrainOutput(int fd, int limit_ms);

// 1 when DCD is up, 0 when down or the line fails, -1 when the tty has no modem lines.
int ModemCarrier(int fd);

// Appends what can be read now without waiting (at most 64 KiB). False at end of file or on an
// error other than "try again".
bool ReadAvailable(int fd, bool socket, std::string& in);

// Writes what fits now: the count written, 0 when full or interrupted, -1 when gone.
ssize_t WriteSome(int fd, bool socket, std::string_view data);

}  // namespace kestrel::serial::io
