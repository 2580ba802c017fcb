#include "display/console/console.h"

namespace kestrel::console {

Console::Console(std::unique_ptr<FrontEnd> front_end) : front_end_(std::move(front_end)) {
  if (!front_end_) front_end_ = std::make_unique<HeadlessFrontEnd>();
}

}  // namespace kestrel::console
