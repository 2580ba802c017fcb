#include "door/door.h"

#include "platform/files.h"

namespace kestrel {

// Out of line so the header needs only a declaration of TextReader.
Door::~Door() = default;

}  // namespace kestrel
