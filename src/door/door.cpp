#include "door/door.h"

#include <utility>

#include "door/call_end.h"
#include "door/status_pages.h"

namespace kestrel {

Door::Door(Services services, CommandLine command_line)
    : sys(services), command_line(std::move(command_line)), out(caller, sys.console, sys.port) {
  out.SetHooks(this);
}

void Door::StepBoundary() {
  ServiceCarrierEvent(*this);
}

void Door::RedrawStatusRows() {
  StatusLine(*this);
}

}  // namespace kestrel
