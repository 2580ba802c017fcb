// The orderly end: the single way out once start-up has begun.
#pragma once

namespace kestrel {

class Door;

// Whether the end says goodbye to the caller first: not when the caller has already gone.
enum class Goodbye { kSay, kSkip };

// The farewell texts when asked, the drop file written back, the port released, exit code 0.
// Never returns.
[[noreturn]] void CloseDoor(Door& door, Goodbye goodbye);

}  // namespace kestrel
