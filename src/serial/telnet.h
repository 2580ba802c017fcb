// The telnet protocol on the caller's socket, without I/O: what arrives is decoded to the
// caller's bytes, what the door sends is escaped, and the server's option negotiation
// (libtelnet's RFC 1143 option tracker, which never loops) leaves answers to be sent. The
// subnegotiations in which the caller's terminal reports itself are read into its facts.
#pragma once

#include <array>
#include <optional>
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

  // kServer: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS, DO TERMINAL-TYPE, DO NEW-ENVIRON and
  // WILL CHARSET, left in the answers. Each option the caller then agrees to is asked its
  // subnegotiation once.
  void Offer();
  // Appends the caller's bytes in `raw` to `data`: IAC IAC is one 255; commands, negotiations
  // and subnegotiations are removed, also when split across calls; CR NUL and CR LF are one CR.
  // Subnegotiations of the window size, terminal type, environment and character set update
  // the facts, in either mode.
  void Decode(std::string_view raw, std::string& data);
  // Appends `data` to `wire` with every 255 doubled.
  void Encode(std::string_view data, std::string& wire);
  // The negotiation bytes waiting to be sent, taken.
  std::string TakeAnswers();

  // The latest of what the caller's terminal has said. The character set comes from the
  // CHARSET answer, else the locale in NEW-ENVIRON, else the terminal type.
  const TerminalFacts& facts() const { return facts_; }
  // The terminal type last named, upper-cased and cut to 40 characters; empty until one is.
  const std::string& terminal_type() const { return terminal_type_; }

 private:
  enum class State { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };
  // Where a character set was heard, weakest first.
  enum Source { kFromTerminalType, kFromEnvironment, kFromCharset, kSources };
  // The locale variables asked for, in the order that decides: LC_ALL, LC_CTYPE, LANG.
  static constexpr size_t kLocaleVariables = 3;

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void AfterIac(unsigned char byte, std::string& data);
  void Negotiate(unsigned char command, unsigned char option);
  void TakeData(char c, std::string& data);

  // The caller agreed to `option`, on its side (WILL) or on ours (DO).
  void Agreed(unsigned char option, bool ours);
  void Send(unsigned char option, std::string_view body);
  void KeepSubnegotiation(unsigned char byte);
  void EndSubnegotiation();
  void WindowSize(std::string_view body);
  void TerminalType(std::string_view body);
  void Environment(std::string_view body);
  void CharsetNegotiation(std::string_view body);
  void Heard(Source source, std::optional<Charset> charset);

  Telnet mode_;
  telnet_t* telnet_ = nullptr;  // the server's option tracker
  State state_ = State::kData;
  unsigned char command_ = 0;  // WILL, WONT, DO or DONT, waiting for its option
  std::string answers_;
  bool after_cr_ = false;  // a CR was the last byte: a NUL or LF after it goes

  // The subnegotiation under way, its option first, with 255 undoubled. One of an option not
  // read, or longer than this, is dropped whole.
  std::array<char, 256> sub_{};
  size_t sub_size_ = 0;
  bool sub_dropped_ = false;

  bool asked_terminal_type_ = false;
  bool asked_environment_ = false;
  bool asked_charset_ = false;
  bool charset_unanswered_ = false;  // our CHARSET REQUEST, waiting for ACCEPTED or REJECTED
  std::array<std::optional<std::string>, kLocaleVariables> locale_;
  std::array<std::optional<Charset>, kSources> heard_;
  std::string terminal_type_;
  TerminalFacts facts_;
};

}  // namespace kestrel::serial
