// The telnet stage as one more line: it wraps the line it speaks on (the board's socket or
// connection), as the back ends are lines themselves, so SystemPort has no telnet of its own.
// Input is decoded (and the caller's XON and XOFF taken after the decoding), output escaped, and
// the server's answers sent between the door's texts, never inside one; while too many wait, the
// line reads nothing more.
#pragma once

#include <cstddef>
#include <memory>

#include "serial/line.h"
#include "serial/port.h"

namespace kestrel::serial {

// One connection's telnet state: the stage, its answers not yet sent and the count of the
// caller's own bytes heard.
class TelnetSession;

// Answers waiting beyond this many bytes hold the line's input until they drain: a caller who
// negotiates without end and reads nothing must not grow them. One read's answers may go past.
constexpr size_t kMaxUnsentAnswers = 4 * 1024;

// The bytes of answers `session` has not sent yet.
size_t UnsentAnswers(const TelnetSession& session);

// `inner` behind the telnet stage of `session`. The session outlives an idle re-open of the same
// line: it is kept when it speaks `mode` on `fd`, else replaced by a new one, whose offers are
// sent at once.
std::unique_ptr<Line> OpenTelnetLine(std::unique_ptr<Line> inner, Telnet mode, int fd,
                                     std::shared_ptr<TelnetSession>& session);

}  // namespace kestrel::serial
