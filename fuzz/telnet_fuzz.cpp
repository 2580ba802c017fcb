// The telnet stage: any stream from the caller, in either mode. Decoded whole and decoded in
// pieces cut where the input says, it gives the same bytes, answers and facts; it never gives
// more bytes than came in; what the door sends comes back whole through a decoder. Through the
// telnet line, the stream again and again over a line that takes a few bytes a write, the
// answers waiting stay within their cap and one read's worth, and once the caller reads, every
// answer goes, in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_door.h"
#include "serial/line.h"
#include "serial/telnet.h"
#include "serial/telnet_line.h"

namespace {

using kestrel::fuzz::Check;
using kestrel::serial::Telnet;
using kestrel::serial::TelnetStage;

// The line under the telnet line: the caller's stream `read_size` bytes a read, and of each
// write `room` bytes taken.
class ScriptLine final : public kestrel::serial::Line {
 public:
  ScriptLine(std::string_view stream, size_t read_size, size_t room, std::string& sent)
      : stream_(stream), read_size_(read_size), room_(room), sent_(sent) {}
  bool Read(std::string& in) override {
    const std::string_view piece = stream_.substr(0, read_size_);
    in.append(piece);
    stream_.remove_prefix(piece.size());
    return true;
  }
  ssize_t Write(std::string_view data) override {
    const size_t n = std::min(data.size(), room_);
    sent_.append(data.substr(0, n));
    return static_cast<ssize_t>(n);
  }
  bool OutputPaused() const override { return false; }
  bool Purge() override { return true; }
  bool Carrier() override { return true; }
  bool CarrierNeedsAsking() const override { return false; }
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  void Close(int) override {}

  size_t unread() const { return stream_.size(); }
  void set_room(size_t room) { room_ = room; }

 private:
  std::string_view stream_;
  const size_t read_size_;
  size_t room_;
  std::string& sent_;
};

void ThroughTheLine(Telnet mode, std::string_view raw, size_t read_size, size_t room) {
  std::string stream;
  while (!raw.empty() && stream.size() < 8192) stream += raw;  // a caller who never stops

  std::string sent;
  auto inner = std::make_unique<ScriptLine>(stream, read_size, room, sent);
  ScriptLine& script = *inner;
  std::shared_ptr<kestrel::serial::TelnetSession> session;
  const std::unique_ptr<kestrel::serial::Line> line =
      kestrel::serial::OpenTelnetLine(std::move(inner), mode, 0, session);
  const auto unsent = [&] { return kestrel::serial::UnsentAnswers(*session); };
  // Each byte in gives at most three of answers, and the questions go once.
  const size_t bound = kestrel::serial::kMaxUnsentAnswers + 3 * read_size + 64;
  std::string keys;
  for (int read = 0; read < 256 && script.unread() > 0; ++read) {
    const bool held = line->InputHeld();
    const size_t unread = script.unread();
    const size_t sent_before = sent.size();
    Check(line->Read(keys), "the telnet line lost a line that stays");
    Check(unsent() <= bound, "the answers waiting outgrew their cap");
    Check(!held || sent.size() > sent_before || script.unread() == unread,
          "input was read while the answers were held");
  }

  script.set_room(std::numeric_limits<size_t>::max());  // the caller reads at last
  for (size_t read = 0; read <= stream.size() / read_size + 2 && script.unread() + unsent() > 0;
       ++read) {
    Check(line->Read(keys), "the telnet line lost a line that stays");
  }
  Check(script.unread() == 0 && unsent() == 0, "the answers never drained");

  TelnetStage reference(mode);
  reference.Offer();
  std::string data;
  reference.Decode(stream, data);
  Check(sent == reference.TakeAnswers(), "answers were lost or sent out of order");
  std::erase(data, '\x11');  // the caller's XON and XOFF are the line's
  std::erase(data, '\x13');
  Check(keys == data, "the telnet line decoded other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel::fuzz::Input in(data, size);
  const Telnet mode = in.Byte() % 2 == 0 ? Telnet::kServer : Telnet::kDecode;
  const uint8_t step = in.Byte();
  const uint8_t room = in.Byte();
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

  // Reads of 16 bytes to 64 KiB; writes that take nothing up to 63 bytes.
  ThroughTheLine(mode, raw, size_t{4} << (2 * cut), room % 64);
  return 0;
}
