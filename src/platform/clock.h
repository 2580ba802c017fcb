// The door's clocks: local wall-clock time for dates and times of day, a monotonic clock for
// pauses. Behind an interface so tests run on a fake clock that nothing sleeps on.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::platform {

struct LocalTime {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual int64_t MonotonicMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // Milliseconds until the wall clock's next whole second (1 to 1000).
  virtual int MsToNextSecond() = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int64_t ms) override;
  int MsToNextSecond() override;

 private:
  // The last second asked and its local time: the door asks several times for each key.
  int64_t cached_second_ = -1;
  LocalTime cached_{};
};

// The local time of a moment in seconds since the epoch (a file's modification time).
LocalTime LocalTimeAt(int64_t epoch_seconds);

// "MM-DD-YYYY" and "HH:MM:SS", as the DOS clock gave them.
std::string DateText(const LocalTime& t);
std::string TimeText(const LocalTime& t);
// Seconds since midnight.
int32_t SecondsOfDay(const LocalTime& t);
// Minutes since midnight.
int MinuteOfDay(const LocalTime& t);
// "HH:MM".
std::string HhMmText(const LocalTime& t);

}  // namespace kestrel::platform
