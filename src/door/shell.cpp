#include "door/door.h"
#include "door/porter.h"

namespace kestrel {

// The shell comes with the file viewers' prompts; until then F5 does nothing.
void ShellToDos(Door&) {}

}  // namespace kestrel
