#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.h"

namespace kestrel::platform {

void SystemProcesses::RunShell(int in_fd, int out_fd) {
  if (in_fd < 0 || out_fd < 0) return;
  std::string shell = env_.Get("SHELL").value_or("");
  if (shell.empty()) shell = "/bin/sh";

  // As system() does: the door ignores the keyboard's signals while the shell has the terminal,
  // so the sysop's Ctrl-C interrupts what runs in the shell and not the door.
  struct sigaction ignore {};
  struct sigaction old_int {};
  struct sigaction old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH})
      sigaction(sig, &dfl, nullptr);
    if (in_fd != 0) dup2(in_fd, 0);
    if (out_fd != 1) dup2(out_fd, 1);
    dup2(out_fd, 2);
    execl(shell.c_str(), shell.c_str(), "-i", static_cast<char*>(nullptr));
    execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace kestrel::platform
