#include "platform/signals.h"

#include <signal.h>

#include <csignal>

namespace kestrel::platform {
namespace {

// Signal handlers can only reach process-wide state; these flags are the door's only globals.
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
volatile sig_atomic_t g_resize = 0;

void OnHangup(int) {
  g_hangup = 1;
}
void OnTerminate(int) {
  g_terminate = 1;
}
void OnResize(int) {
  g_resize = 1;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked call returns so the door sees the flag
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  Handle(SIGHUP, OnHangup);
  Handle(SIGTERM, OnTerminate);
  Handle(SIGINT, OnTerminate);
  Handle(SIGWINCH, OnResize);
  Handle(SIGPIPE, SIG_IGN);
}

bool HangupSignalled() {
  return g_hangup != 0;
}
bool TerminateSignalled() {
  return g_terminate != 0;
}

bool TakeResizeSignal() {
  if (g_resize == 0) return false;
  g_resize = 0;
  return true;
}

}  // namespace kestrel::platform
