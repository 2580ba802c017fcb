// The least any door-like wait can cost here: N processes doing nothing but sleep in poll on a
// silent pseudo-terminal with the input loop's timeout. Their total CPU is the floor under the
// figure for N doors at a prompt; what the door adds is the rest.
// Usage: bench_poll_floor [processes, default 200] [timeout ms, default 30] [seconds, default 10]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Nanoseconds the process has run, from the scheduler's own count.
long long RunNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

[[noreturn]] void SleepForEver(int timeout_ms) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(1);
  for (;;) {
    pollfd p{slave, POLLIN, 0};
    poll(&p, 1, timeout_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int timeout_ms = argc > 2 ? std::atoi(argv[2]) : 30;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) SleepForEver(timeout_ms);
    if (pid > 0) children.push_back(pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long long before = 0;
  for (pid_t pid : children) before += RunNs(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long long after = 0;
  for (pid_t pid : children) after += RunNs(pid);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (pid_t pid : children) kill(pid, SIGKILL);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::printf("%d processes sleeping in poll(%d ms): %.3f %% of one core in total\n", count,
              timeout_ms, 100.0 * static_cast<double>(after - before) / 1e9 / elapsed);
  return 0;
}
