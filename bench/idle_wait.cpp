// Idle CPU of the door's input loop (ReadChar, CharWaiting, a 30 ms Wait) on a real line whose
// other end is silent, then at end of file. Target: well under 1 % of one core.
// Usage: bench_idle_wait [seconds per run, default 3]
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/signals.h"
#include "serial/system_port.h"

namespace {

using kestrel::serial::SystemPort;

// Answers one variable, KESTREL_COM1, with the name it was given and reports every other as unset,
// so the port learns nothing of the machine's real settings through it.
class OneDevice final : public kestrel::platform::Environment {
 public:
  explicit OneDevice(std::string name) : name_(std::move(name)) {}
  std::optional<std::string> Get(const std::string& var) const override {
    if (var == "KESTREL_COM1") return name_;
    return std::nullopt;
  }
  int OsMajorVersion() const override { return 6; }

 private:
  std::string name_;
};

// User plus system time of the whole process since it started, so a cost is the difference of two
// calls. One second and 500000 microseconds count as 1.5.
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto secs = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Runs the input loop for at least `seconds` and prints the CPU it used as a share of the time
// that really passed. 0.015 s of CPU over 3.0 s prints as 0.500 %.
void Measure(const char* what, SystemPort& port, double seconds) {
  const double cpu_start = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  long passes = 0;
  double elapsed = 0;
  // The clock is read only after a full pass, so a run ends up to one pass late. When each Wait
  // lasts its 30 ms, 3 s give about 100 passes; a far higher count means Wait came back early.
  while (elapsed < seconds) {
    port.ReadChar();
    port.CharWaiting();
    port.Wait(-1, 30);
    ++passes;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double percent = 100.0 * (CpuSeconds() - cpu_start) / elapsed;
  std::printf("%-36s %6.3f %% of one core  (%ld passes in %.1f s, carrier %s)\n", what, percent,
              passes, elapsed, port.NoCarrier() != 0 ? "lost" : "present");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  kestrel::platform::InstallSignalHandlers();

  int master = -1;
  int slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  OneDevice env(name);
  const kestrel::platform::SystemStopSignal stop;
  {
    SystemPort port(env, stop);
    port.OpenPort(1, {.connection = kestrel::serial::Connection::kDevice});
    Measure("pty as COM1, caller silent", port, seconds);
    // With the master end closed the pseudo-terminal is hung up, so the second measurement runs on
    // the same open port with a dead line.
    close(master);
    close(slave);
    Measure("pty as COM1, caller hung up", port, seconds);
  }

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    std::perror("socketpair");
    return 1;
  }
  {
    // A socket carries both directions, so one descriptor serves as input and output.
    SystemPort port(env, stop, {.board_input_fd = sv[1], .board_output_fd = sv[1]});
    port.OpenPort(1, {.connection = kestrel::serial::Connection::kBoard});
    Measure("socket as FD, caller silent", port, seconds);
    // Closing the peer makes reads on sv[1] report end of file. sv[1] itself stays open until the
    // port's block has ended.
    close(sv[0]);
    Measure("socket as FD, caller at end of file", port, seconds);
  }
  close(sv[1]);
  return 0;
}
