// The string runtime the door's rules are written in: blanks-only trimming, ASCII-only case
// conversion, and the "number at the start of the text" reading of numeric fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::platform {

std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// The decimal number at the start of the text: leading blanks skipped, an optional sign,
// digits with an optional fraction; empty or non-numeric text gives 0.
double NumberAtStart(std::string_view s);

// The nearest integer of `value` (halves to even), or DoorFailure error 6 (overflow) when it
// does not fit the width.
int16_t ToInt16(double value);
int32_t ToInt32(double value);

}  // namespace kestrel::platform
