// The telnet protocol on the caller's socket, without I/O: what arrives is decoded to the
// caller's bytes, what the door sends is escaped, and the server's option negotiation
// (libtelnet's RFC 1143 option tracker, which never loops) leaves answers to be sent.
#pragma once

#include <string>
#include <string_view>

#include "serial/port.h"

struct telnet_t;
union telnet_event_t;

namespace kestrel::serial {

class TelnetStage {
 public:
  explicit TelnetStage(Telnet mode);
  ~TelnetStage();
  TelnetStage(const TelnetStage&) = delete;
  TelnetStage& operator=(const TelnetStage&) = delete;

  Telnet mode() const { return mode_; }

  // kServer: WILL ECHO, WILL SUPPRESS-GO-AHEAD and DO NAWS, left in the answers.
  void Offer();
  // Appends the caller's bytes in `raw` to `data`: IAC IAC is one 255; commands, negotiations
  // and subnegotiations are removed, also when split across calls; CR NUL and CR LF are one CR.
  void Decode(std::string_view raw, std::string& data);
  // Appends `data` to `wire` with every 255 doubled.
  void Encode(std::string_view data, std::string& wire);
  // The negotiation bytes waiting to be sent, taken.
  std::string TakeAnswers();

 private:
  enum class State { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void AfterIac(unsigned char byte, std::string& data);
  void Negotiate(unsigned char command, unsigned char option);
  void TakeData(char c, std::string& data);

  Telnet mode_;
  telnet_t* telnet_ = nullptr;  // the server's option tracker
  State state_ = State::kData;
  unsigned char command_ = 0;  // WILL, WONT, DO or DONT, waiting for its option
  std::string answers_;
  bool after_cr_ = false;  // a CR was the last byte: a NUL or LF after it goes
};

}  // namespace kestrel::serial
