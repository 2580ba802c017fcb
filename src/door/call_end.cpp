#include "door/call_end.h"

#include "door/door.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {

void ServiceCarrierEvent(Door& door) {
  if (door.frame.EndUnderWay) return;
  if (door.sys.stop.Requested() ||
      (door.frame.CarrierEventArmed && door.sys.port.CarrierLostRaised())) {
    throw CallEnd{Ending::kCarrierLost};
  }
}

}  // namespace kestrel
