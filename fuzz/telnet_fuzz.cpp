// The telnet stage: any stream from the caller, in either mode. Decoded whole and decoded in
// pieces cut where the input says, it gives the same bytes, answers and facts; it never gives
// more bytes than came in; what the door sends comes back whole through a decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_door.h"
#include "serial/telnet.h"

namespace {

using kestrel::fuzz::Check;
using kestrel::serial::Telnet;
using kestrel::serial::TelnetStage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::fuzz::Input in(data, size);
  const Telnet mode = in.Byte() % 2 == 0 ? Telnet::kServer : Telnet::kDecode;
  const uint8_t step = in.Byte();
  const std::string_view raw = in.Rest();

  TelnetStage whole(mode), pieces(mode);
  whole.Offer();
  pieces.Offer();
  std::string whole_data, piece_data;
  whole.Decode(raw, whole_data);
  const size_t cut = step % 7 + 1;
  for (size_t at = 0; at < raw.size(); at += cut) pieces.Decode(raw.substr(at, cut), piece_data);
  Check(whole_data == piece_data, "a stream cut into pieces decoded to other bytes");
  Check(whole.TakeAnswers() == pieces.TakeAnswers(), "a stream cut into pieces got other answers");
  Check(whole.facts() == pieces.facts() && whole.terminal_type() == pieces.terminal_type(),
        "a stream cut into pieces told other facts");
  Check(whole_data.size() <= raw.size(), "more bytes decoded than came in");

  // The door's own bytes, without CR (whose NUL or LF the decoder takes), survive the trip.
  std::string sent;
  for (const char c : raw) {
    if (c != '\r') sent += c;
  }
  std::string wire, back;
  whole.Encode(sent, wire);
  TelnetStage caller(Telnet::kDecode);
  caller.Decode(wire, back);
  Check(back == sent, "escaped bytes did not come back as they were");
  return 0;
}
