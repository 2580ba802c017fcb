#include "digest/sections.h"

namespace kestrel {

// The pictures and bulletins come with the file viewers.
void ShowPictureOfMonth(Door&) {}
void ShowPictureOfDay(Door&) {}
void ShowNewBulletins(Door&) {}

}  // namespace kestrel
