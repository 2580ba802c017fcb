#include "door/door.h"
#include "door/porter.h"

namespace kestrel {

// Chat comes with the file viewers' prompts; until then F10 does nothing.
void SysopChat(Door&) {}

}  // namespace kestrel
