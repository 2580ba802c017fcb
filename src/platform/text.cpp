#include "platform/text.h"

#include <cmath>
#include <limits>

#include "platform/ascii.h"
#include "platform/errors.h"

namespace kestrel::platform {

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  return TrimLeft(TrimRight(s));
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

double NumberAtStart(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  double value = 0;
  bool any = false;
  // Beyond this the value no longer fits any field; stop accumulating so it stays finite.
  constexpr double kCap = 1e300;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (value < kCap) value = value * 10 + (s[i] - '0');
    ++i;
    any = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
      any = true;
    }
  }
  if (!any) return 0;
  return negative ? -value : value;
}

namespace {
template <typename Int>
Int ToInt(double value) {
  double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    throw DoorFailure(error::kOverflow, "number too large for its field");
  }
  return static_cast<Int>(rounded);
}
}  // namespace

int16_t ToInt16(double value) {
  return ToInt<int16_t>(value);
}
int32_t ToInt32(double value) {
  return ToInt<int32_t>(value);
}

}  // namespace kestrel::platform
