#include "door/frame.h"

#include "door/time_watch.h"
#include "platform/files.h"

namespace kestrel {

Door::Door(Services services, const std::vector<std::string>& args)
    : sys(services), command_line(ParseCommandLine(args)), out(caller, sys.console, sys.port) {
  out.SetHooks(this);
}

// Out of line so the header needs only a declaration of TextReader.
Door::~Door() = default;

void Door::StepBoundary() {
  ServiceCarrierEvent(*this);
}

void Door::RedrawStatusRows() {
  StatusLine(*this);
}

}  // namespace kestrel
