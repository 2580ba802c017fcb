#include "digest/sections.h"

namespace kestrel {

// The quote of the day comes with its data file reader.
void ShowQuote(Door&) {}

}  // namespace kestrel
