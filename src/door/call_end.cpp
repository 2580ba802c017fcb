#include "door/call_end.h"

#include "door/door.h"
#include "platform/signals.h"
#include "serial/port.h"

namespace kestrel {

const char* EndingText(Ending ending) {
  switch (ending) {
    case Ending::kSaid:
      return "the digest ran to its end";
    case Ending::kSkipped:
      return "ended at start-up";
    case Ending::kCarrierLost:
      return "the caller hung up or the door was asked to end";
    case Ending::kTimeUp:
      return "time up";
    case Ending::kInactivity:
      return "no key in the keyboard time-out";
    case Ending::kSysopDrop:
      return "the sysop dropped the caller";
    case Ending::kSilentLine:
      return "nothing came from the caller";
  }
  return "ended";
}

bool LineGone(Door& door) {
  if (door.frame.EndUnderWay) return false;
  if (door.sys.stop.Requested()) return true;
  if (!door.frame.CarrierEventArmed || !door.out.CallerOnLine()) return false;
  serial::SerialPort& port = door.sys.port;
  return port.CarrierLostRaised() || port.NoCarrier() != 0;
}

void ServiceCarrierEvent(Door& door) {
  if (LineGone(door)) throw CallEnd{Ending::kCarrierLost};
}

}  // namespace kestrel
