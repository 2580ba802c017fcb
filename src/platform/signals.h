// The process's signals. SIGHUP means the caller's line is gone; SIGTERM and SIGINT ask the door
// to end. The handlers only set flags, which the door reads at its next step boundary, so every
// way out is the orderly one (drop file written, port released, terminal restored).
#pragma once

namespace kestrel::platform {

// Installs the flag-setting handlers for SIGHUP, SIGTERM and SIGINT, ignores SIGPIPE and
// notes SIGWINCH. Safe to call more than once.
void InstallSignalHandlers();

bool HangupSignalled();
bool TerminateSignalled();
// True once after each SIGWINCH.
bool TakeResizeSignal();

// What the door frame asks at each step boundary: should the door end now?
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  virtual bool Requested() const = 0;
};

class SystemStopSignal final : public StopSignal {
 public:
  bool Requested() const override { return HangupSignalled() || TerminateSignalled(); }
};

}  // namespace kestrel::platform
