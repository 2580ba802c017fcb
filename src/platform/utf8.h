// UTF-8, one sequence at a time: what a UTF-8 terminal types and what Debian's text files hold
// both come to the door through this decoder.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel::platform::utf8 {

enum class Status {
  kCodePoint,   // a whole, well-formed sequence
  kInvalid,     // bytes that are no character: to be dropped
  kIncomplete,  // a sequence cut short by the end of the bytes: more may follow
};

struct Decoded {
  Status status;
  char32_t code_point;  // for kCodePoint
  // Bytes taken: the sequence; for kInvalid what to drop (a lone byte, a sequence broken by a
  // byte that cannot continue it, or a whole overlong form, surrogate or value past U+10FFFF);
  // for kIncomplete all that arrived.
  size_t length;
};

// The sequence at the front of `bytes`, which is not empty.
Decoded Decode(std::string_view bytes);

}  // namespace kestrel::platform::utf8
