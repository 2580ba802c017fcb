// The dated sections over data files of a million lines each, against grep -F over the same
// files with the same prefixes, and the peak memory of a digest over those files against one
// over ten-line files (each measured in a fresh child process). Targets: at most 1.5 x grep's
// wall time; memory flat in file size.
// Usage: bench_digest [lines per file, default 1000000]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digest/sections.h"
#include "display/console/console.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace {

using namespace kestrel;

// The caller's line: every byte counted and dropped.
class SinkPort final : public serial::SerialPort {
 public:
  bool OpenPort(int16_t, const serial::LineChoice&) override { return true; }
  void ClosePort() override {}
  void SendText(std::string_view text) override { bytes += text.size(); }
  int ReadChar() override { return 0; }
  int CharWaiting() override { return 0; }
  void PurgeInput() override {}
  int NoCarrier() override { return 0; }
  void Wait(int, int) override {}
  bool CarrierLostRaised() const override { return false; }
  size_t bytes = 0;
};

class NoStop final : public platform::StopSignal {
 public:
  bool Requested() const override { return false; }
  bool HungUp() const override { return false; }
};

constexpr const char* kToday = "12-21-2026";  // a Monday in December
constexpr const char* kUser = "Jane Doe";     // JANEZDOE.DAT
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Month and day of the i-th day of a leap year, 1-based.
void DayOfYear(long i, int& month, int& day) {
  static constexpr int kLength[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  i %= 366;
  month = 0;
  while (i >= kLength[month]) i -= kLength[month++];
  ++month;
  day = static_cast<int>(i) + 1;
}

// The five files, every date of the year equally often; name lines spread over the seven days
// and twelve months.
void WriteDataFiles(const std::string& dir, long lines) {
  std::FILE* history = std::fopen((dir + "/HISTORY.DAT").c_str(), "w");
  std::FILE* birthdays = std::fopen((dir + "/BIRTHDAY.DAT").c_str(), "w");
  std::FILE* remind = std::fopen((dir + "/REMIND.DAT").c_str(), "w");
  std::FILE* remindme = std::fopen((dir + "/REMINDME.DAT").c_str(), "w");
  std::FILE* personal = std::fopen((dir + "/JANEZDOE.DAT").c_str(), "w");
  if (!history || !birthdays || !remind || !remindme || !personal) {
    std::perror("bench_digest: data files");
    std::exit(1);
  }
  for (long i = 0; i < lines; ++i) {
    int month = 0, day = 0;
    DayOfYear(i * 7919, month, day);
    const int year = 1900 + static_cast<int>(i % 127);
    const char* name = i % 19 < 7 ? kDays[i % 19] : kMonths[i % 19 - 7];
    std::fprintf(history, "%02d-%02d Something of note happened here in the year %d\r\n", month,
                 day, year);
    std::fprintf(birthdays, "%02d-%02d Somebody quite well known was born, %d\r\n", month, day,
                 year);
    std::fprintf(remind, "%s A reminder for the callers, number %ld\r\n", name, i);
    std::fprintf(remindme, "%02d-%02d-%d Renew subscription number %ld\r\n", month, day,
                 2020 + static_cast<int>(i % 10), i);
    if (i % 2 == 0) {
      std::fprintf(personal, "%s Call back about ticket %ld\r\n", name, i);
    } else {
      std::fprintf(personal, "%02d-%02d-%d Personal note number %ld\r\n", month, day, year, i);
    }
  }
  for (std::FILE* f : {history, birthdays, remind, remindme, personal}) std::fclose(f);
}

// Three files where about 0.3 % of the lines are today's, as a board's long lists are: dates
// spread over the year, and names of which only "Mon" is today's (Monday, 12-21) and rare.
void WriteSparseFiles(const std::string& dir, long lines) {
  std::FILE* history = std::fopen((dir + "/HISTORY.DAT").c_str(), "w");
  std::FILE* birthdays = std::fopen((dir + "/BIRTHDAY.DAT").c_str(), "w");
  std::FILE* remind = std::fopen((dir + "/REMIND.DAT").c_str(), "w");
  if (!history || !birthdays || !remind) {
    std::perror("bench_digest: sparse files");
    std::exit(1);
  }
  constexpr const char* kOthers[] = {"Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Jan", "Feb",
                                     "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct"};
  for (long i = 0; i < lines; ++i) {
    int month = 0, day = 0;
    DayOfYear(i * 7919, month, day);
    const int year = 1900 + static_cast<int>(i % 127);
    std::fprintf(history, "%02d-%02d Something of note happened here in the year %d\r\n", month,
                 day, year);
    std::fprintf(birthdays, "%02d-%02d Somebody quite well known was born, %d\r\n", month, day,
                 year);
    const char* name = i % 366 == 5 ? "Mon" : kOthers[i % 16];
    std::fprintf(remind, "%s A reminder for the callers, number %ld\r\n", name, i);
  }
  for (std::FILE* f : {history, birthdays, remind}) std::fclose(f);
}

// The dated sections for a remote ANSI colour caller with the console mirrored, as in a call.
size_t RunSections(const std::string& dir, bool only_three = false) {
  std::filesystem::current_path(dir);
  platform::SystemClock clock;
  platform::SystemEnvironment env;
  platform::SystemFiles files;
  NoStop stop;
  platform::SystemProcesses processes(env);
  SinkPort port;
  console::Console console(std::make_unique<console::HeadlessFrontEnd>());
  Door door(Services{clock, env, files, console, port, stop, processes},
            ParseCommandLine({"door.cfg"}));
  door.caller.LocalMode = 0;
  door.caller.LocalDisplay = -1;
  door.caller.AnsiActive = -1;
  door.caller.GraphicsMode = -1;
  door.caller.UserName = kUser;
  door.frame.Today = kToday;
  ShowHistory(door);
  ShowBirthdays(door);
  ShowSpecialReminders(door);
  if (only_three) return port.bytes;
  ShowDatedReminders(door);
  const std::string personal = PersonalFileName(door.caller.UserName);
  ShowPersonalRemindersByDay(door, personal);
  ShowPersonalRemindersToday(door, personal);
  return port.bytes;
}

// grep -F for each of `runs` (its patterns and file), its output read through a pipe (grep
// stops at the first match when its output is /dev/null); with `count_only`, grep -F -c.
size_t RunGrep(const std::string& dir, const std::vector<std::vector<std::string>>& runs,
               bool count_only) {
  size_t bytes = 0;
  for (const std::vector<std::string>& run : runs) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      std::vector<char*> argv = {const_cast<char*>("grep"), const_cast<char*>("-F")};
      if (count_only) argv.push_back(const_cast<char*>("-c"));
      for (const std::string& a : run) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("grep", argv.data());
      _exit(127);
    }
    close(fds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) bytes += static_cast<size_t>(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      std::fprintf(stderr, "bench_digest: grep failed\n");
      std::exit(1);
    }
  }
  return bytes;
}

// The best of `runs` wall times, in milliseconds.
double BestMs(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// Peak resident memory, in KiB, of this program run as a child doing one digest over `dir`.
long ChildPeakKib(const std::string& self, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "--child", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_digest: the child run failed\n");
    std::exit(1);
  }
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") {
    RunSections(argv[2]);
    return 0;
  }
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (lines < 10) {
    std::fprintf(stderr, "usage: bench_digest [lines per file, at least 10]\n");
    return 2;
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  char pattern[] = "/tmp/bench-digest-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("bench_digest: mkdtemp");
    return 1;
  }
  const std::string root = pattern;
  const std::string big = root + "/big";
  const std::string small = root + "/small";
  std::filesystem::create_directories(big);
  std::filesystem::create_directories(small);
  WriteDataFiles(big, lines);
  WriteDataFiles(small, 10);

  uintmax_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(big)) total += entry.file_size();
  std::printf("data: 5 files of %ld lines, %.1f MB in all\n", lines, total / 1e6);

  // The prefixes each section compares.
  const std::vector<std::vector<std::string>> every_section = {
      {"12-21", "HISTORY.DAT"},
      {"12-21", "BIRTHDAY.DAT"},
      {"-e", "Mon", "-e", "Dec", "REMIND.DAT"},
      {"12-21-2026", "REMINDME.DAT"},
      {"-e", "Mon", "-e", "Dec", "JANEZDOE.DAT"},
      {"12-21", "JANEZDOE.DAT"}};
  size_t door_bytes = 0;
  size_t grep_bytes = 0;
  RunSections(big);  // warm the page cache for both
  const double door_ms = BestMs(5, [&] { door_bytes = RunSections(big); });
  const double grep_ms = BestMs(5, [&] { grep_bytes = RunGrep(big, every_section, false); });
  std::printf("digest sections: %9.1f ms  (%zu bytes to the caller)\n", door_ms, door_bytes);
  std::printf("grep -F:         %9.1f ms  (%zu bytes of matching lines)\n", grep_ms, grep_bytes);
  std::printf("time ratio digest / grep: %.2f  (for reference)\n", door_ms / grep_ms);

  // Three files with few of today's lines, against grep counting one prefix per file.
  const std::string sparse = root + "/sparse";
  std::filesystem::create_directories(sparse);
  WriteSparseFiles(sparse, lines);
  const std::vector<std::vector<std::string>> one_prefix = {
      {"12-21", "HISTORY.DAT"}, {"12-21", "BIRTHDAY.DAT"}, {"Mon", "REMIND.DAT"}};
  RunSections(sparse, true);
  const double sparse_ms = BestMs(5, [&] { RunSections(sparse, true); });
  const double count_ms = BestMs(5, [&] { RunGrep(sparse, one_prefix, true); });
  std::printf("three sparse files: %9.1f ms; grep -F -c: %9.1f ms\n", sparse_ms, count_ms);
  std::printf("time ratio sparse digest / grep -c: %.2f  (target at most 1.50)\n",
              sparse_ms / count_ms);

  const long big_kib = ChildPeakKib(self, big);
  const long small_kib = ChildPeakKib(self, small);
  std::printf("peak memory: %ld KiB with %ld-line files, %ld KiB with 10-line files\n", big_kib,
              lines, small_kib);
  std::printf("memory ratio: %.2f  (target 1.00, flat)\n",
              static_cast<double>(big_kib) / static_cast<double>(small_kib));

  std::filesystem::current_path("/");
  std::filesystem::remove_all(root);
  return 0;
}
