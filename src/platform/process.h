// Programs the door runs: only the sysop's shell.
#pragma once

namespace kestrel::platform {

class Environment;

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the sysop's shell ($SHELL, else /bin/sh) interactively on the terminal given by
  // `in_fd` and `out_fd`, and waits until the sysop leaves it.
  virtual void RunShell(int in_fd, int out_fd) = 0;
};

class SystemProcesses final : public Processes {
 public:
  explicit SystemProcesses(const Environment& env) : env_(env) {}
  void RunShell(int in_fd, int out_fd) override;

 private:
  const Environment& env_;
};

}  // namespace kestrel::platform
