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

// The signals as the door reads them; tests use a fake.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  // What the door frame asks at each step boundary, and a stalled send before it gives up:
  // should the door end now (hung up, or asked to end)?
  virtual bool Requested() const = 0;
  // What the serial line asks with its carrier: has the caller's line hung up?
  virtual bool HungUp() const = 0;
};

class SystemStopSignal final : public StopSignal {
 public:
  bool Requested() const override { return HangupSignalled() || TerminateSignalled(); }
  bool HungUp() const override { return HangupSignalled(); }
};

}  // namespace kestrel::platform
