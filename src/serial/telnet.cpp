#include "serial/telnet.h"

// libtelnet's header needs size_t and declares C functions.
#include <cstddef>
extern "C" {
#include <libtelnet.h>
}

#include <algorithm>
#include <new>
#include <utility>

#include "platform/text.h"

namespace kestrel::serial {
namespace {

using namespace std::string_view_literals;

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
constexpr char kCr = '\r';

constexpr unsigned char kCharsetOption = 42;  // RFC 2066; libtelnet has no name for it

// The codes inside the subnegotiations read.
constexpr char kIs = 0;  // TERMINAL-TYPE and NEW-ENVIRON
constexpr char kInfo = 2;
constexpr char kVar = 0;  // NEW-ENVIRON
constexpr char kValue = 1;
constexpr char kEscape = 2;
constexpr char kUserVar = 3;
constexpr char kRequest = 1;  // CHARSET
constexpr char kAccepted = 2;
constexpr char kRejected = 3;

// What the server asks once the caller agrees: its terminal type, the variables that name its
// locale, and a choice between the two character sets the door can send.
constexpr std::string_view kSendTerminalType = "\x01"sv;
constexpr std::string_view kSendLocale = "\x01\x00LANG\x00LC_ALL\x00LC_CTYPE"sv;
constexpr std::string_view kRequestCharset = "\x01;UTF-8;IBM437"sv;

// LC_ALL, LC_CTYPE, LANG: the order in which a locale decides.
constexpr std::string_view kLocaleNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// BBS terminals whose name alone says they draw the PC's character set.
constexpr std::string_view kCp437Terminals[] = {"ANSI-BBS", "PC-ANSI", "SYNCTERM", "NETRUNNER"};

// A window side beyond this is noise, not a screen.
constexpr int kMaxWindowSide = 1000;
constexpr size_t kMaxTerminalType = 40;

// What the server takes: it echoes and suppresses go-ahead, wants the caller's window size,
// terminal type and environment, agrees a character set either way and agrees to binary both
// ways. libtelnet refuses every option not listed.
constexpr telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WONT, TELNET_DO},
    {kCharsetOption, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool ReadOption(unsigned char option) {
  return option == TELNET_TELOPT_NAWS || option == TELNET_TELOPT_TTYPE ||
         option == TELNET_TELOPT_NEW_ENVIRON || option == kCharsetOption;
}

bool NamesUtf8(std::string_view upper) {
  return upper.find("UTF-8") != std::string_view::npos ||
         upper.find("UTF8") != std::string_view::npos;
}

Charset FromTerminalType(std::string_view upper) {
  if (NamesUtf8(upper)) return Charset::kUtf8;
  const auto* end = std::end(kCp437Terminals);
  if (std::find(std::begin(kCp437Terminals), end, upper) != end) return Charset::kCp437;
  return Charset::kUnknown;  // xterm, vt100, ansi: any set at all
}

// Nothing when the locale leaves its set to the system ("en_US").
std::optional<Charset> FromLocale(std::string_view value) {
  const std::string upper = platform::ToUpper(value);
  if (NamesUtf8(upper)) return Charset::kUtf8;
  const size_t dot = upper.find('.');
  if (upper == "C" || upper == "POSIX" || (dot != std::string::npos && dot + 1 < upper.size())) {
    return Charset::kUnknown;  // a set that is not UTF-8, and no locale names the PC's
  }
  return std::nullopt;
}

std::optional<Charset> FromCharsetName(std::string_view name) {
  const std::string upper = platform::ToUpper(name);
  if (upper == "UTF-8" || upper == "UTF8") return Charset::kUtf8;
  if (upper == "IBM437" || upper == "CP437") return Charset::kCp437;
  return std::nullopt;
}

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
  // The window size is for paging at the caller's height; the terminal type, the locale and the
  // character set tell whether the caller's terminal takes UTF-8.
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NEW_ENVIRON);
  telnet_negotiate(telnet_, TELNET_WILL, kCharsetOption);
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
        if (byte == kIac) {
          state_ = State::kSubnegotiationIac;
        } else {
          KeepSubnegotiation(byte);
        }
        break;
      case State::kSubnegotiationIac:
        if (byte == kIac) {
          state_ = State::kSubnegotiation;
          KeepSubnegotiation(kIac);  // a 255 inside it
        } else if (byte == kSe) {
          state_ = State::kData;
          EndSubnegotiation();
        } else {
          AfterIac(byte, data);  // a command cuts a broken one short, unread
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
    sub_size_ = 0;
    sub_dropped_ = false;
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
  const char iac = static_cast<char>(kIac);
  wire.reserve(wire.size() + data.size() +
               static_cast<size_t>(std::count(data.begin(), data.end(), iac)));
  // Whole runs up to and with each 255, then its second half.
  for (size_t at = 0; at < data.size();) {
    const size_t found = data.find(iac, at);
    if (found == std::string_view::npos) {
      wire.append(data.substr(at));
      break;
    }
    wire.append(data.substr(at, found + 1 - at));
    wire.push_back(iac);
    at = found + 1;
  }
}

std::string TelnetStage::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

void TelnetStage::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto& stage = *static_cast<TelnetStage*>(self);
  switch (event->type) {
    case TELNET_EV_SEND:  // the tracker's answers
      stage.answers_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:
      stage.Agreed(event->neg.telopt, false);
      break;
    case TELNET_EV_DO:
      stage.Agreed(event->neg.telopt, true);
      break;
    default:  // the other changes need nothing of the door
      break;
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

// Each question is asked once a session: an option switched off and on again asks nothing new.
void TelnetStage::Agreed(unsigned char option, bool ours) {
  if (!ours && option == TELNET_TELOPT_TTYPE && !std::exchange(asked_terminal_type_, true)) {
    Send(option, kSendTerminalType);
  } else if (!ours && option == TELNET_TELOPT_NEW_ENVIRON &&
             !std::exchange(asked_environment_, true)) {
    Send(option, kSendLocale);
  } else if (ours && option == kCharsetOption && !std::exchange(asked_charset_, true)) {
    charset_unanswered_ = true;
    Send(option, kRequestCharset);
  }
}

void TelnetStage::Send(unsigned char option, std::string_view body) {
  answers_ += {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)};
  Encode(body, answers_);
  answers_ += {static_cast<char>(kIac), static_cast<char>(kSe)};
}

// Nothing is kept of an option not read, and a subnegotiation that outgrows the buffer is
// dropped whole: a part of one could say something it does not.
void TelnetStage::KeepSubnegotiation(unsigned char byte) {
  if (sub_dropped_) return;
  if ((sub_size_ == 0 && !ReadOption(byte)) || sub_size_ == sub_.size()) {
    sub_dropped_ = true;
    return;
  }
  sub_[sub_size_++] = static_cast<char>(byte);
}

void TelnetStage::EndSubnegotiation() {
  if (sub_dropped_ || sub_size_ == 0) return;
  const std::string_view body(sub_.data() + 1, sub_size_ - 1);
  switch (static_cast<unsigned char>(sub_[0])) {
    case TELNET_TELOPT_NAWS:
      WindowSize(body);
      break;
    case TELNET_TELOPT_TTYPE:
      TerminalType(body);
      break;
    case TELNET_TELOPT_NEW_ENVIRON:
      Environment(body);
      break;
    case kCharsetOption:
      CharsetNegotiation(body);
      break;
  }
  sub_size_ = 0;
}

void TelnetStage::WindowSize(std::string_view body) {
  if (body.size() != 4) return;
  const auto side = [&](size_t at) {
    return static_cast<unsigned char>(body[at]) << 8 | static_cast<unsigned char>(body[at + 1]);
  };
  if (side(0) <= kMaxWindowSide) facts_.columns = side(0);
  if (side(2) <= kMaxWindowSide) facts_.rows = side(2);
}

void TelnetStage::TerminalType(std::string_view body) {
  if (body.empty() || body[0] != kIs) return;  // a SEND: the caller asking us
  terminal_type_ = platform::ToUpper(body.substr(1, kMaxTerminalType));
  Heard(kFromTerminalType, FromTerminalType(terminal_type_));
}

// VAR or USERVAR, a name, then VALUE and a value, or no VALUE for a variable not set; ESC takes
// the next byte as it is. A variable keeps its latest value.
void TelnetStage::Environment(std::string_view body) {
  if (body.empty() || (body[0] != kIs && body[0] != kInfo)) return;
  std::string name, value;
  bool named = false;
  bool valued = false;
  const auto finish = [&] {
    for (size_t i = 0; named && i < kLocaleVariables; ++i) {
      if (name == kLocaleNames[i]) locale_[i] = valued ? std::optional(value) : std::nullopt;
    }
    name.clear();
    value.clear();
    valued = false;
  };
  for (size_t at = 1; at < body.size(); ++at) {
    char c = body[at];
    if (c == kVar || c == kUserVar) {
      finish();
      named = true;
      continue;
    }
    if (c == kValue) {
      valued = true;
      continue;
    }
    if (c == kEscape) {
      if (++at == body.size()) break;
      c = body[at];
    }
    (valued ? value : name).push_back(c);
  }
  finish();

  std::optional<Charset> charset;
  for (const std::optional<std::string>& locale : locale_) {
    if (locale && !locale->empty()) {
      charset = FromLocale(*locale);
      break;
    }
  }
  Heard(kFromEnvironment, charset);
}

void TelnetStage::CharsetNegotiation(std::string_view body) {
  if (body.empty()) return;
  std::string_view rest = body.substr(1);
  switch (body[0]) {
    case kAccepted:
      charset_unanswered_ = false;
      Heard(kFromCharset, FromCharsetName(rest).value_or(Charset::kUnknown));
      return;
    case kRejected:
      charset_unanswered_ = false;
      Heard(kFromCharset, Charset::kUnknown);
      return;
    case kRequest:
      break;
    default:
      return;  // translation tables: never offered
  }
  // Only the server answers; its own request, while unanswered, goes first, so that the two
  // never cross.
  if (telnet_ == nullptr || charset_unanswered_) return;
  constexpr std::string_view kTable = "[TTABLE]";
  if (rest.starts_with(kTable)) rest.remove_prefix(std::min(rest.size(), kTable.size() + 1));
  if (!rest.empty()) {
    const char separator = rest.front();
    rest.remove_prefix(1);
    for (;;) {
      const size_t end = rest.find(separator);
      const std::string_view name = rest.substr(0, end);
      if (const std::optional<Charset> charset = FromCharsetName(name)) {
        std::string accepted(1, kAccepted);
        accepted.append(name);
        Send(kCharsetOption, accepted);
        Heard(kFromCharset, *charset);
        return;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  Send(kCharsetOption, std::string(1, kRejected));
  Heard(kFromCharset, Charset::kUnknown);
}

void TelnetStage::Heard(Source source, std::optional<Charset> charset) {
  heard_[source] = charset;
  facts_.charset = Charset::kUnknown;
  for (auto strongest = heard_.rbegin(); strongest != heard_.rend(); ++strongest) {
    if (*strongest) {
      facts_.charset = **strongest;
      break;
    }
  }
}

}  // namespace kestrel::serial
