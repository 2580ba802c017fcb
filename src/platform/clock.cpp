#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace kestrel::platform {

LocalTime LocalTimeAt(int64_t epoch_seconds) {
  const time_t at = static_cast<time_t>(epoch_seconds);
  struct tm tm {};
  if (localtime_r(&at, &tm) == nullptr) return LocalTime{};
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Now and MsToNextSecond read the same clock, so a wait to the next second ends in it.
LocalTime SystemClock::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != cached_second_) {
    cached_ = LocalTimeAt(ts.tv_sec);
    cached_second_ = ts.tv_sec;
  }
  return cached_;
}

int SystemClock::MsToNextSecond() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return 1000 - static_cast<int>(ts.tv_nsec / 1000000);
}

int64_t SystemClock::MonotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void SystemClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  struct timespec ts {
    static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string DateText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string TimeText(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

int32_t SecondsOfDay(const LocalTime& t) {
  return t.hour * 3600 + t.minute * 60 + t.second;
}

int MinuteOfDay(const LocalTime& t) {
  return t.hour * 60 + t.minute;
}

std::string HhMmText(const LocalTime& t) {
  return TimeText(t).substr(0, 5);
}

}  // namespace kestrel::platform
