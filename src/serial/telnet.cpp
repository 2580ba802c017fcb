#include "serial/telnet.h"

// libtelnet's header needs size_t and declares C functions.
#include <cstddef>
extern "C" {
#include <libtelnet.h>
}

#include <new>

namespace kestrel::serial {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
constexpr char kCr = '\r';

// What the server takes: it echoes and suppresses go-ahead, wants the caller's window size and
// agrees to binary both ways. libtelnet refuses every option not listed.
constexpr telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetStage::TelnetStage(Telnet mode) : mode_(mode) {
  if (mode != Telnet::kServer) return;  // the board answers for its own session
  telnet_ = telnet_init(kServerOptions, &OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetStage::~TelnetStage() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetStage::Offer() {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  // Asked so that the client reports its window size: it is wanted for paging at the caller's
  // height. Nothing reads it yet; its subnegotiation is skipped.
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

// The framing is done here, and only whole negotiations reach libtelnet's option tracker: its
// own parser would let a caller's IAC SB COMPRESS2 switch the input to zlib, hand the rest of a
// subnegotiation longer than its buffer on as keys, and keeps CR NUL.
void TelnetStage::Decode(std::string_view raw, std::string& data) {
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          TakeData(c, data);
        }
        break;
      case State::kIac:
        AfterIac(byte, data);
        break;
      case State::kOption:
        Negotiate(command_, byte);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        // Nothing of a subnegotiation is used (the screen scrolls the same on any height), so
        // none of it is kept, however long it runs.
        if (byte == kIac) state_ = State::kSubnegotiationIac;
        break;
      case State::kSubnegotiationIac:
        if (byte == kIac) {
          state_ = State::kSubnegotiation;  // a 255 inside it
        } else if (byte == kSe) {
          state_ = State::kData;
        } else {
          AfterIac(byte, data);  // a command cuts a broken one short
        }
        break;
    }
  }
}

void TelnetStage::AfterIac(unsigned char byte, std::string& data) {
  if (byte == kIac) {
    state_ = State::kData;
    TakeData(static_cast<char>(kIac), data);
  } else if (byte >= kWill && byte <= kDont) {
    command_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    state_ = State::kSubnegotiation;
  } else {
    state_ = State::kData;  // NOP, go-ahead, break, a stray SE: no byte of the caller's
  }
}

void TelnetStage::Negotiate(unsigned char command, unsigned char option) {
  if (telnet_ == nullptr) return;
  const char bytes[] = {static_cast<char>(kIac), static_cast<char>(command),
                        static_cast<char>(option)};
  telnet_recv(telnet_, bytes, sizeof bytes);
}

void TelnetStage::Encode(std::string_view data, std::string& wire) {
  for (const char c : data) {
    wire.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) wire.push_back(c);
  }
}

std::string TelnetStage::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

void TelnetStage::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  // The tracker's answers; the option changes themselves need nothing of the door.
  if (event->type == TELNET_EV_SEND) {
    static_cast<TelnetStage*>(self)->answers_.append(event->data.buffer, event->data.size);
  }
}

void TelnetStage::TakeData(char c, std::string& data) {
  if (after_cr_ && (c == '\0' || c == '\n')) {
    after_cr_ = false;
    return;
  }
  after_cr_ = c == kCr;
  data.push_back(c);
}

}  // namespace kestrel::serial
