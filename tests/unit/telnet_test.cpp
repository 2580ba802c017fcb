// The telnet stage on its own (decoding split anywhere, escaping, negotiation that never loops,
// the questions asked once, what the caller's terminal says of itself, hostile streams), as a
// line around a scripted one (partial writes, answers between texts, flow control after
// decoding, the session over a re-open), and on a real socket the board left open or handed
// over, the facts read through the port.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/signals.h"
#include "serial/telnet.h"
#include "serial/telnet_line.h"
#include "support/serial_peer.h"

namespace kestrel::serial {
void PrintTo(const TerminalFacts& facts, std::ostream* os) {
  *os << facts.columns << "x" << facts.rows << " charset " << static_cast<int>(facts.charset);
}
}  // namespace kestrel::serial

namespace kestrel::testing {
namespace {

using serial::Charset;
using serial::Telnet;
using serial::TelnetStage;
using serial::TerminalFacts;

constexpr char kIac = '\xff';
constexpr char kDont = '\xfe';
constexpr char kDo = '\xfd';
constexpr char kWont = '\xfc';
constexpr char kWill = '\xfb';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr char kEcho = 1;
constexpr char kSga = 3;
constexpr char kTtype = 24;
constexpr char kNaws = 31;
constexpr char kLinemode = 34;
constexpr char kNewEnviron = 39;
constexpr char kCharset = 42;

std::string S(std::initializer_list<char> bytes) {
  return std::string(bytes);
}

const std::string kOffers = S({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kNaws, kIac, kDo,
                               kTtype, kIac, kDo, kNewEnviron, kIac, kWill, kCharset});

// A subnegotiation of `option` as a client sends it, 255 doubled.
std::string Sb(char option, std::string_view body) {
  std::string wire = S({kIac, kSb, option});
  TelnetStage(Telnet::kDecode).Encode(body, wire);
  return wire + S({kIac, kSe});
}

std::string Naws(int columns, int rows) {
  return Sb(kNaws, S({static_cast<char>(columns >> 8), static_cast<char>(columns),
                      static_cast<char>(rows >> 8), static_cast<char>(rows)}));
}

// The codes inside the subnegotiations.
const std::string kIs(1, '\0');  // TERMINAL-TYPE and NEW-ENVIRON
const std::string kSend = "\x01";
const std::string kInfo = "\x02";
const std::string kVar(1, '\0');  // NEW-ENVIRON
const std::string kValue = "\x01";
const std::string kEscape = "\x02";
const std::string kUserVar = "\x03";
const std::string kRequest = "\x01";  // CHARSET
const std::string kAccepted = "\x02";
const std::string kRejected = "\x03";

std::string Decoded(TelnetStage& stage, const std::vector<std::string>& pieces) {
  std::string data;
  for (const std::string& piece : pieces) stage.Decode(piece, data);
  return data;
}

TEST(TelnetDecode, TheCallersBytesOnlyHoweverTheStreamIsSplit) {
  const std::string naws = S({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe});
  const struct {
    std::string raw, data;
  } cases[] = {
      {"plain keys", "plain keys"},
      {S({'a', kIac, kIac, 'b'}),
       "a\xff"
       "b"},
      {S({kIac, kWill, kNaws}) + naws + "x", "x"},
      {S({kIac, kSb, kTtype, 0}) + "xterm-256color" + S({kIac, kSe}) + "y", "y"},
      // The window size may hold 255 (doubled) or the flow-control bytes.
      {S({kIac, kSb, kNaws, 0, kIac, kIac, 0, 0x13, kIac, kSe, 'z'}), "z"},
      {S({kIac, kSb, kNaws, 0, 0x11, 0, 0x13, kIac, kSe}), ""},
      {S({'\r', 0}), "\r"},
      {"\r\n", "\r"},
      {"\r\r\n", "\r\r"},
      {"\n", "\n"},
      {S({'\r', 0, '\r', 0, 'q'}), "\r\rq"},
      {S({'k', kIac, '\xf1', 'l'}), "kl"},  // NOP
      {S({kIac, kDo, kEcho, kIac, kDont, kSga, kIac, kWont, 0, 'm'}), "m"},
      // A compression start changes nothing: the caller's bytes stay as they come.
      {S({kIac, kSb, 86, kIac, kSe}) + "hello", "hello"},
      // A command inside a broken subnegotiation ends it.
      {S({kIac, kSb, kTtype, 'v', kIac, kDo, kEcho, 'w'}), "w"},
  };
  for (const Telnet mode : {Telnet::kDecode, Telnet::kServer}) {
    for (const auto& c : cases) {
      for (size_t cut = 0; cut <= c.raw.size(); ++cut) {
        TelnetStage stage(mode);
        EXPECT_EQ(Decoded(stage, {c.raw.substr(0, cut), c.raw.substr(cut)}), c.data)
            << "cut at " << cut;
      }
      TelnetStage bytewise(mode);
      std::vector<std::string> bytes;
      for (const char b : c.raw) bytes.emplace_back(1, b);
      EXPECT_EQ(Decoded(bytewise, bytes), c.data);
    }
  }
}

TEST(TelnetEncode, EveryByte255Doubled) {
  TelnetStage stage(Telnet::kDecode);
  std::string wire;
  stage.Encode(S({'a', kIac, kIac, 'b', '\r', '\n', 0}), wire);
  EXPECT_EQ(wire, S({'a', kIac, kIac, kIac, kIac, 'b', '\r', '\n', 0}));
  stage.Encode("", wire);
  EXPECT_EQ(wire.size(), 9u);
}

TEST(TelnetNegotiation, TheServerOffersOnceAnswersChangesAndNeverLoops) {
  TelnetStage server(Telnet::kServer);
  server.Offer();
  EXPECT_EQ(server.TakeAnswers(), kOffers);
  const struct {
    std::string from_caller, answer;
  } steps[] = {
      {S({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kNaws}), ""},  // agreed: no answer
      {S({kIac, kDo, kEcho}), ""},                                       // nothing changes
      {S({kIac, kWill, kLinemode}), S({kIac, kDont, kLinemode})},
      {S({kIac, kWont, kLinemode}), ""},
      {S({kIac, kDo, '\x63'}), S({kIac, kWont, '\x63'})},
      {S({kIac, kWill, 0}), S({kIac, kDo, 0})},  // binary, both ways
      {S({kIac, kDo, 0}), S({kIac, kWill, 0})},
      {S({kIac, kDont, kEcho}), S({kIac, kWont, kEcho})},
      {S({kIac, kDo, kEcho}), S({kIac, kWill, kEcho})},
  };
  for (const auto& step : steps) {
    std::string data;
    server.Decode(step.from_caller, data);
    EXPECT_EQ(data, "");
    EXPECT_EQ(server.TakeAnswers(), step.answer);
  }

  TelnetStage decoder(Telnet::kDecode);  // the board's options are the board's
  decoder.Offer();
  std::string data;
  decoder.Decode(S({kIac, kDo, kEcho, kIac, kWill, kTtype, kIac, kDo, '\x63', kIac, kWill,
                    kNewEnviron, kIac, kDo, kCharset}) +
                     Sb(kCharset, kRequest + ";UTF-8"),
                 data);
  EXPECT_EQ(decoder.TakeAnswers(), "");
  EXPECT_EQ(decoder.facts().charset, Charset::kUnknown) << "a request not answered says nothing";
}

TEST(TelnetNegotiation, TheServerAsksEachQuestionOnceAndAnswersACharsetRequest) {
  const std::string environment_send = kSend + kVar + "LANG" + kVar + "LC_ALL" + kVar + "LC_CTYPE";
  TelnetStage server(Telnet::kServer);
  server.Offer();
  server.TakeAnswers();
  const struct {
    std::string from_caller, answer;
    Charset charset;
  } steps[] = {
      {S({kIac, kWill, kTtype}), Sb(kTtype, kSend), Charset::kUnknown},
      {S({kIac, kWont, kTtype, kIac, kWill, kTtype}), S({kIac, kDont, kTtype, kIac, kDo, kTtype}),
       Charset::kUnknown},
      {S({kIac, kWill, kNewEnviron}), Sb(kNewEnviron, environment_send), Charset::kUnknown},
      {S({kIac, kDo, kCharset}), Sb(kCharset, kRequest + ";UTF-8;IBM437"), Charset::kUnknown},
      {S({kIac, kDont, kCharset, kIac, kDo, kCharset}),
       S({kIac, kWont, kCharset, kIac, kWill, kCharset}), Charset::kUnknown},
      {S({kIac, kWill, kCharset}), S({kIac, kDo, kCharset}), Charset::kUnknown},
      // Ours goes first: the caller's own request waits until ours is answered.
      {Sb(kCharset, kRequest + ";UTF-8"), "", Charset::kUnknown},
      {Sb(kCharset, kAccepted + "UTF-8"), "", Charset::kUtf8},
      {Sb(kCharset, kRequest + ";ISO-8859-1;IBM437;UTF-8"), Sb(kCharset, kAccepted + "IBM437"),
       Charset::kCp437},
      {Sb(kCharset, kRequest + "[TTABLE]\x01 utf-8 KOI8-R"), Sb(kCharset, kAccepted + "utf-8"),
       Charset::kUtf8},
      {Sb(kCharset, kRequest + ";KOI8-R"), Sb(kCharset, kRejected), Charset::kUnknown},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.from_caller));
    std::string data;
    server.Decode(step.from_caller, data);
    EXPECT_EQ(data, "");
    EXPECT_EQ(server.TakeAnswers(), step.answer);
    EXPECT_EQ(server.facts().charset, step.charset);
  }

  TelnetStage unasked(Telnet::kServer);  // a caller that offers first
  std::string data;
  unasked.Decode(S({kIac, kWill, kTtype}), data);
  EXPECT_EQ(unasked.TakeAnswers(), S({kIac, kDo, kTtype}) + Sb(kTtype, kSend));
}

TEST(TelnetFacts, WhatTheCallersTerminalSaysOfItselfHoweverTheStreamIsSplit) {
  const std::string lang_utf8 = kVar + "LANG" + kValue + "en_US.UTF-8";
  const auto locale = [](const std::string& pairs) { return Sb(kNewEnviron, kIs + pairs); };
  const auto ttype = [](const std::string& name) { return Sb(kTtype, kIs + name); };
  const TerminalFacts utf8{.charset = Charset::kUtf8};
  const TerminalFacts cp437{.charset = Charset::kCp437};
  const struct {
    std::string raw;
    TerminalFacts facts;
    std::string terminal_type = "";
  } cases[] = {
      {Naws(80, 24), {24, 80}},
      {Naws(255, 511), {511, 255}},  // a 255 inside, doubled
      {Naws(80, 24) + Naws(0, 50), {50, 0}},
      {Naws(80, 24) + Naws(4000, 60), {60, 80}},
      {Sb(kNaws, S({0, 80, 0})), {}},
      {S({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, '\xf1', kIac, kSe}), {}},  // cut short by a NOP
      // Too long to keep: dropped whole, never read as far as it went.
      {S({kIac, kSb, kNaws, 0, 80, 0, 24}) + std::string(300, 'x') + S({kIac, kSe}), {}},
      {ttype(std::string(300, 'v')), {}},
      {ttype(std::string(50, 'v')), {}, std::string(40, 'V')},
      {ttype("syncterm"), cp437, "SYNCTERM"},
      {ttype("ANSI-BBS"), cp437, "ANSI-BBS"},
      {ttype("xterm-utf8"), utf8, "XTERM-UTF8"},
      {ttype("SyncTERM") + ttype("xterm-256color"), {}, "XTERM-256COLOR"},
      {Sb(kTtype, kSend), {}},
      {locale(lang_utf8), utf8},
      {locale(kUserVar + "LANG" + kValue + "de_DE.utf8"), utf8},
      {locale(kVar + "LC_ALL" + lang_utf8), utf8},  // LC_ALL not set
      {ttype("SYNCTERM") + locale(kVar + "LC_CTYPE" + kValue + "ru_RU.KOI8-R" + lang_utf8),
       {},
       "SYNCTERM"},
      {ttype("SYNCTERM") + locale(kVar + "LC_ALL" + kValue + "C" + lang_utf8), {}, "SYNCTERM"},
      {ttype("SYNCTERM") + locale(kVar + "LANG" + kValue + "en_US"), cp437, "SYNCTERM"},
      {locale(kUserVar + "X" + kEscape + kVar + "LC_ALL" + kValue + "C" + lang_utf8), utf8},
      {ttype("PC-ANSI") + locale(lang_utf8) +
           Sb(kNewEnviron, kInfo + kVar + "LANG" + kValue + "POSIX"),
       {},
       "PC-ANSI"},
      {locale(lang_utf8) + Sb(kCharset, kAccepted + "IBM437") + ttype("xterm-utf8"), cp437,
       "XTERM-UTF8"},
      {ttype("SYNCTERM") + Sb(kCharset, kAccepted + "utf-8"), utf8, "SYNCTERM"},
      {ttype("SYNCTERM") + Sb(kCharset, kRejected), {}, "SYNCTERM"},
      {Naws(132, 50) + ttype("ansi") + locale(lang_utf8), {50, 132, Charset::kUtf8}, "ANSI"},
  };
  for (const Telnet mode : {Telnet::kDecode, Telnet::kServer}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.raw));
      for (size_t cut = 0; cut <= c.raw.size(); ++cut) {
        TelnetStage stage(mode);
        EXPECT_EQ(Decoded(stage, {c.raw.substr(0, cut), c.raw.substr(cut)}), "");
        EXPECT_EQ(stage.facts(), c.facts) << "cut at " << cut;
        EXPECT_EQ(stage.terminal_type(), c.terminal_type);
      }
    }
  }
}

TEST(TelnetBadInput, EndlessSubnegotiationsFloodsOfIacAndRandomStreams) {
  for (const Telnet mode : {Telnet::kDecode, Telnet::kServer}) {
    TelnetStage stage(mode);
    std::string data;
    stage.Decode(S({kIac, kSb, kTtype}), data);
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i) stage.Decode(chunk, data);  // 1 MB, never ended
    EXPECT_EQ(data, "") << "a subnegotiation's bytes are no keys";
    stage.Decode(S({kIac, kSe}) + "ok", data);
    EXPECT_EQ(data, "ok");

    std::string iacs;
    for (int i = 0; i < 512 * 1024; ++i) iacs += S({kIac, kIac});
    data.clear();
    stage.Decode(iacs, data);
    EXPECT_EQ(data, std::string(512 * 1024, kIac));
  }

  std::mt19937 random(23);
  const char pieces[] = {kIac, kIac, kSb, kSe, kWill, kDo, kWont, kDont, kNaws, '\r', 0, '\n', 'a'};
  for (int round = 0; round < 300; ++round) {
    TelnetStage stage(round % 2 == 0 ? Telnet::kServer : Telnet::kDecode);
    std::string raw;
    const size_t length = random() % 4000;
    for (size_t i = 0; i < length; ++i) {
      raw += random() % 3 == 0 ? static_cast<char>(random()) : pieces[random() % sizeof pieces];
    }
    std::string data;
    stage.Decode(raw, data);
    EXPECT_LE(data.size(), raw.size());
    EXPECT_LE(stage.TakeAnswers().size(), 3 * raw.size() + 64) << "the requests, once each";
  }
}

// What a scripted line under the telnet line saw and is to give.
struct Script {
  std::string sent;   // what reached the kernel
  std::string typed;  // what the caller typed, not yet read
  // The bytes each write takes, in turn and round again; -1: the line is gone.
  std::vector<ssize_t> room = {1 << 20};
  size_t writes = 0;
};

class ScriptedLine final : public serial::Line {
 public:
  explicit ScriptedLine(Script& script) : script_(script) {}
  bool Read(std::string& in) override {
    in += script_.typed;
    script_.typed.clear();
    return true;
  }
  ssize_t Write(std::string_view data) override {
    const ssize_t room = script_.room[script_.writes++ % script_.room.size()];
    if (room < 0) return -1;
    const size_t n = std::min(data.size(), static_cast<size_t>(room));
    script_.sent.append(data.substr(0, n));
    return static_cast<ssize_t>(n);
  }
  bool OutputPaused() const override { return false; }
  bool Purge() override { return true; }
  bool Carrier() override { return true; }
  bool CarrierNeedsAsking() const override { return false; }
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  void Close(int) override {}

 private:
  Script& script_;
};

std::unique_ptr<serial::Line> OpenScripted(Script& script, Telnet mode, int fd,
                                           std::shared_ptr<serial::TelnetSession>& session) {
  return serial::OpenTelnetLine(std::make_unique<ScriptedLine>(script), mode, fd, session);
}

// Gives `text` to `line` as the port does, the rest again after each write, until all is taken;
// `between` runs after each write. False when the line is gone or never takes the rest.
bool SendWhole(serial::Line& line, std::string_view text, const std::function<void()>& between) {
  for (int writes = 0; !text.empty(); ++writes) {
    const ssize_t n = line.Write(text);
    if (n < 0 || writes > 1000) return false;
    text.remove_prefix(static_cast<size_t>(n));
    between();
  }
  return true;
}

TEST(TelnetLine, PartialWritesNeverCutAnEscapeAndAnswersWaitForTheTextsEnd) {
  const std::string text = S({kIac, 'a', kIac, kIac, 'b', kIac});
  const std::string escaped = S({kIac, kIac, 'a', kIac, kIac, kIac, kIac, 'b', kIac, kIac});
  const std::string refused = S({kIac, kDont, kLinemode});  // found before the text
  const std::string declined = S({kIac, kWont, 99});        // found while it goes out
  // The first write is the answer found before the text, then the text's writes.
  std::vector<std::vector<ssize_t>> schedules = {{1}, {2}, {3}, {0, 1}, {1, 0, 2}, {2, 0}};
  for (ssize_t cut = 0; cut <= static_cast<ssize_t>(refused.size() + escaped.size()); ++cut) {
    schedules.push_back({0, cut, 100});  // the answer waits, then one write cut anywhere
  }
  for (const std::vector<ssize_t>& room : schedules) {
    SCOPED_TRACE(::testing::PrintToString(room));
    Script script;
    std::shared_ptr<serial::TelnetSession> session;
    std::unique_ptr<serial::Line> line = OpenScripted(script, Telnet::kServer, 4, session);
    ASSERT_EQ(script.sent, kOffers);
    script.room = room;
    script.writes = 0;
    std::string keys;
    script.typed = S({kIac, kWill, kLinemode});
    ASSERT_TRUE(line->Read(keys));

    bool once = false;
    ASSERT_TRUE(SendWhole(*line, text, [&] {
      if (std::exchange(once, true)) return;
      script.typed = S({kIac, kDo, 99});
      ASSERT_TRUE(line->Read(keys));
    }));
    const std::string before_and_text = kOffers + refused + escaped;
    EXPECT_EQ(script.sent.substr(0, before_and_text.size()), before_and_text)
        << "all of the text is with the kernel once it is taken";
    for (int read = 0; read < 20; ++read) ASSERT_TRUE(line->Read(keys));
    EXPECT_EQ(script.sent, before_and_text + declined);
    EXPECT_EQ(keys, "");
  }
}

TEST(TelnetLine, TheCallersFlowControlAfterDecodingAndPurgesThroughTheDecoder) {
  const struct {
    std::string typed;
    bool purge;
    std::string keys;
    bool paused;
    std::string answer;
  } steps[] = {
      {"x\x13", false, "x", true, ""},
      {S({kIac, kSb, kNaws, 0, 0x11, 0, 24, kIac, kSe}), false, "", true, ""},  // no XON
      {S({0x11, kIac, kIac}), false, "\xff", false, ""},
      {S({'a', 'b', kIac, kWill}), true, "", false, ""},  // half a negotiation purged
      {S({kLinemode, 'k'}), false, "k", false, S({kIac, kDont, kLinemode})},
      {S({0x13, kIac, kDo, 99}), true, "", true, S({kIac, kWont, 99})},  // still counted
  };
  Script script;
  std::shared_ptr<serial::TelnetSession> session;
  std::unique_ptr<serial::Line> line = OpenScripted(script, Telnet::kServer, 4, session);
  script.sent.clear();
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.typed));
    script.typed = step.typed;
    std::string keys;
    ASSERT_TRUE(step.purge ? line->Purge() : line->Read(keys));
    EXPECT_EQ(keys, step.keys);
    EXPECT_EQ(line->OutputPaused(), step.paused);
    EXPECT_EQ(script.sent, step.answer);
    script.sent.clear();
  }
}

TEST(TelnetLine, TheSessionOutlivesAReOpenOfTheSameLineOnly) {
  const struct {
    const char* name;
    Telnet mode;
    int fd;
    std::string offers;
  } opens[] = {
      {"first", Telnet::kServer, 4, kOffers},
      {"the same line again", Telnet::kServer, 4, ""},
      {"another descriptor", Telnet::kServer, 5, kOffers},
      {"the board's session", Telnet::kDecode, 5, ""},
      {"the server again", Telnet::kServer, 5, kOffers},
  };
  std::shared_ptr<serial::TelnetSession> session;
  for (const auto& open : opens) {
    SCOPED_TRACE(open.name);
    Script script;
    std::unique_ptr<serial::Line> line = OpenScripted(script, open.mode, open.fd, session);
    EXPECT_EQ(script.sent, open.offers);
    // A negotiation cut by the close ends in the next open of the same session.
    std::string keys;
    script.typed = S({kIac, kWill});
    ASSERT_TRUE(line->Read(keys));
    line->Close(0);
    line = OpenScripted(script, open.mode, open.fd, session);
    script.sent.clear();
    script.typed = S({kLinemode, 'k'});
    ASSERT_TRUE(line->Read(keys));
    EXPECT_EQ(keys, "k");
    EXPECT_EQ(script.sent, open.mode == Telnet::kServer ? S({kIac, kDont, kLinemode}) : "");
  }

  Script gone;
  gone.room = {-1};
  session.reset();
  std::unique_ptr<serial::Line> line = OpenScripted(gone, Telnet::kServer, 4, session);
  EXPECT_FALSE(line->Carrier()) << "the offers found the line gone";
  std::string keys;
  EXPECT_FALSE(line->Read(keys));
  EXPECT_EQ(line->Write("x"), -1);
}

// Negotiations the server refuses, cycling through options it has no use for: each answer is
// as long as its negotiation.
std::string Refused(std::string_view commands, size_t count, size_t& next) {
  std::string stream;
  for (size_t i = 0; i < count; ++i, ++next) {
    stream += S({kIac, commands[next % commands.size()], static_cast<char>(100 + next % 100)});
  }
  return stream;
}

// The answers a server gives to `stream` after its offers.
std::string AnswersTo(std::string_view stream) {
  TelnetStage server(Telnet::kServer);
  server.Offer();
  server.TakeAnswers();
  std::string data;
  server.Decode(stream, data);
  return server.TakeAnswers();
}

// The line escapes a long text a piece at a time, and plain stretches go as they are.
TEST(TelnetLine, ALongTextGoesWholeAtAnyWriteSizeWithTheAnswersAroundIt) {
  // Plain for longer than a piece, then 255s far apart, then close together and last.
  std::string text;
  for (size_t i = 0; i < 80'000; ++i) text += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 10; ++i) text.append(9'000, 'b').push_back(kIac);
  text += S({kIac, kIac, 'c', kIac});
  std::string escaped;
  TelnetStage(Telnet::kDecode).Encode(text, escaped);
  const std::string refused = S({kIac, kDont, kLinemode});  // found before the text

  // The first write is the answer found before the text, then the text's writes.
  const std::vector<std::vector<ssize_t>> schedules = {
      {1 << 20}, {0, 1 << 20}, {4093}, {0, 65'535, 3}, {65'537, 0, 1}, {3, 70'001, 0, 2}};
  for (const std::vector<ssize_t>& room : schedules) {
    SCOPED_TRACE(::testing::PrintToString(room));
    Script script;
    std::shared_ptr<serial::TelnetSession> session;
    std::unique_ptr<serial::Line> line = OpenScripted(script, Telnet::kServer, 4, session);
    ASSERT_EQ(script.sent, kOffers);
    script.sent.clear();
    script.room = room;
    script.writes = 0;
    std::string keys;
    script.typed = S({kIac, kWill, kLinemode});
    ASSERT_TRUE(line->Read(keys));

    std::string asked;  // a refused option after each write, its answer owed until the end
    ASSERT_TRUE(SendWhole(*line, text, [&] {
      script.typed = S({kIac, kDo, static_cast<char>(100 + asked.size() / 3 % 100)});
      asked += script.typed;
      ASSERT_TRUE(line->Read(keys));
    }));
    script.room = {1 << 20};
    for (int read = 0; read < 3; ++read) ASSERT_TRUE(line->Read(keys));
    EXPECT_TRUE(script.sent == refused + escaped + AnswersTo(asked))
        << script.sent.size() << " bytes sent of " << refused.size() + escaped.size();
  }
}

TEST(TelnetLine, AnswersNobodyTakesHoldTheInputBoundedAndAllGoInOrderOnceTheyDrain) {
  const struct {
    const char* name;
    std::vector<ssize_t> room;
    std::string commands;
    bool drains_meanwhile;
  } cases[] = {
      {"no byte taken, WILL", {0}, S({kWill}), false},
      {"no byte taken, DO", {0}, S({kDo}), false},
      {"a few bytes a write", {5, 0, 2}, S({kWill, kDo}), true},
      {"a larger write now and then", {0, 0, 0, 0, 700}, S({kDo, kWill, kWill}), true},
  };
  constexpr size_t kPerRead = 1024;  // negotiations the caller has sent by each read
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    std::shared_ptr<serial::TelnetSession> session;
    std::unique_ptr<serial::Line> line = OpenScripted(script, Telnet::kServer, 4, session);
    ASSERT_EQ(script.sent, kOffers);
    script.sent.clear();
    script.room = c.room;
    script.writes = 0;

    std::string fed;  // all the caller sent, without end
    size_t next = 0;
    for (int read = 0; read < 4000; ++read) {
      if (script.typed.empty()) {
        script.typed = Refused(c.commands, kPerRead, next);
        fed += script.typed;
      }
      const bool held = line->InputHeld();
      const size_t unread = script.typed.size();
      const size_t sent = script.sent.size();
      std::string keys;
      ASSERT_TRUE(line->Read(keys));
      EXPECT_EQ(keys, "");
      ASSERT_LE(serial::UnsentAnswers(*session), serial::kMaxUnsentAnswers + 3 * kPerRead);
      if (held && script.sent.size() == sent) {
        ASSERT_EQ(script.typed.size(), unread) << "input read while the answers wait";
      }
    }
    const size_t read_meanwhile = fed.size() - script.typed.size();
    EXPECT_EQ(read_meanwhile > 2 * 3 * kPerRead, c.drains_meanwhile) << read_meanwhile;

    script.room = {1 << 20};  // the caller reads at last
    for (int read = 0; read < 3 && !script.typed.empty(); ++read) {
      std::string keys;
      ASSERT_TRUE(line->Read(keys));
    }
    EXPECT_EQ(script.typed, "");
    EXPECT_FALSE(line->InputHeld());
    EXPECT_EQ(serial::UnsentAnswers(*session), 0u);
    EXPECT_TRUE(script.sent == AnswersTo(fed)) << "every answer, in order";
  }
}

TEST(SerialInherited, ADescriptorThatIsNotWhatTheDropFileSaysIsBadFileNumber) {
  int sv[2];
  int pipe_fds[2];
  int master = -1;
  int slave = -1;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int file = open("/proc/self/exe", O_RDONLY);
  int closed[2];
  ASSERT_EQ(pipe(closed), 0);
  close(closed[0]);
  close(closed[1]);
  const struct {
    const char* name;
    int fd;
    bool socket;
    bool opens;
  } cases[] = {
      {"socket", sv[1], true, true},           {"tty", slave, false, true},
      {"not open", closed[0], true, false},    {"negative", -1, true, false},
      {"regular file", file, true, false},     {"regular file as a tty", file, false, false},
      {"pipe", pipe_fds[0], true, false},      {"socket as a tty", sv[1], false, false},
      {"tty as a socket", slave, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment env;
    FakeStop stop;
    serial::SystemPort port(env, stop);
    try {
      EXPECT_TRUE(port.OpenPort(
          1, {.connection = serial::Connection::kInherited, .fd = c.fd, .socket = c.socket}));
      EXPECT_TRUE(c.opens);
    } catch (const platform::DoorFailure& failure) {
      EXPECT_FALSE(c.opens);
      EXPECT_EQ(failure.ErrorNumber(), platform::error::kBadFileNumber);
      EXPECT_EQ(failure.Subject().rfind("descriptor " + std::to_string(c.fd) + " is not", 0), 0u)
          << failure.Subject();
    }
    port.ClosePort();
    if (c.opens) {
      EXPECT_NE(fcntl(c.fd, F_GETFD), -1) << "the board's descriptor stays open";
    }
  }
  for (int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1], master, slave, file}) close(fd);
}

TEST(SerialTelnet, ABoardsSocketDecodedAndEscapedAndNothingAnswered) {
  platform::InstallSignalHandlers();
  CallerLine line(LineKind::kTcpBoard);
  line.Open(
      {.connection = serial::Connection::kInherited, .socket = true, .telnet = Telnet::kDecode});
  EXPECT_TRUE(line.Silent(50)) << "the board made the offers";
  line.Send(S({kIac, kSb, kNaws, 0, 0x13}));
  line.WaitDelivered();
  line.Send(S({0, 0x11, kIac, kSe, 'y', '\r', 0, kIac, kDo, kTtype}));
  EXPECT_EQ(DoorReads(line.port(), 2), "y\r");
  EXPECT_EQ(line.port().Terminal(), (TerminalFacts{.rows = 0x11, .columns = 0x13}));
  SendNow(line.port(), S({'p', kIac, 'q'}));  // an XON in the window size releases nothing
  EXPECT_EQ(line.Receive(4), S({'p', kIac, kIac, 'q'}));
  EXPECT_TRUE(line.Silent(50));
  line.HangUp();
  EXPECT_EQ(DoorReads(line.port(), 1, 500), "");
  EXPECT_EQ(line.port().NoCarrier(), 1);
  line.port().ClosePort();
  EXPECT_EQ(line.port().Terminal(), TerminalFacts{});
}

TEST(SerialTelnet, TheServerOffersAtOpenOnlyAndAnswersBetweenWholeSends) {
  platform::InstallSignalHandlers();
  CallerLine line(LineKind::kSocketBoard);
  const serial::LineChoice server{.connection = serial::Connection::kBoard,
                                  .telnet = Telnet::kServer};
  line.Open(server);
  EXPECT_EQ(line.Receive(kOffers.size()), kOffers);
  line.Send(S({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kNaws, kIac, kWill, kLinemode}) +
            Naws(80, 24));
  line.Send(S({'k', 0x13}));  // XOFF: the door's output waits
  EXPECT_EQ(DoorReads(line.port(), 1), "k");
  EXPECT_EQ(line.Receive(3), S({kIac, kDont, kLinemode}));
  const TerminalFacts facts{.rows = 24, .columns = 80};
  EXPECT_EQ(line.port().Terminal(), facts);
  line.Send(S({0x11}));
  SendNow(line.port(), "after XON");
  EXPECT_EQ(line.Receive(9), "after XON");

  // The door's idle re-open of the same line keeps the session: no second offer, the facts kept.
  line.port().ClosePort();
  line.Open(server);
  EXPECT_EQ(line.port().Terminal(), facts);
  SendNow(line.port(), "again");
  EXPECT_EQ(line.Receive(5), "again");
  EXPECT_TRUE(line.Silent(50));
}

// On a real socket the kernel takes a long text in pieces, cut wherever its buffer fills.
TEST(SerialTelnet, ALongTextInPiecesWithAnAnswerFoundWhileItGoesOut) {
  platform::InstallSignalHandlers();
  CallerLine line(LineKind::kSocketBoard);
  line.Open({.connection = serial::Connection::kBoard, .telnet = Telnet::kServer});
  ASSERT_EQ(line.Receive(kOffers.size()), kOffers);
  std::string text;
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    text += S({'t', kIac, static_cast<char>(i), kIac, kIac});
  }
  std::string expected;
  TelnetStage(Telnet::kDecode).Encode(text, expected);
  expected += S({kIac, kDont, kLinemode});

  std::thread door([&] { SendNow(line.port(), text); });
  EXPECT_FALSE(line.Silent(5000));  // the text has begun, and fills the socket
  line.Send(S({kIac, kWill, kLinemode}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // taken in while it waits
  const std::string got = line.Receive(expected.size());
  door.join();
  const auto [at, _] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_EQ(at - got.begin(), static_cast<ptrdiff_t>(expected.size()))
      << "first difference of " << got.size() << " bytes received";
  EXPECT_FALSE(line.port().CarrierLostRaised());
}

// The bytes queued on `fd` that nobody has read yet.
int Unread(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// A caller on a small socket who negotiates without end and reads the door's answers only when
// told: the port stops taking input and sleeps while the answers wait, takes it again once they
// drain, and gives the caller as long as a stalled send before the call is lost.
TEST(SerialTelnet, ACallerWhoNeverReadsTheAnswersHoldsTheInputUntilTheStallLimit) {
  platform::InstallSignalHandlers();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int caller = sv[0];
  const int board = sv[1];
  const int small = 8 * 1024;
  for (const int fd : sv) ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(fcntl(caller, F_SETFL, O_NONBLOCK), 0);
  FakeEnvironment env;
  FakeStop stop;
  serial::SystemPort port(env, stop, {.send_stall_ms = 1000});
  ASSERT_TRUE(port.OpenPort(1, {.connection = serial::Connection::kInherited,
                                .fd = board,
                                .socket = true,
                                .telnet = Telnet::kServer}));

  size_t next = 0;
  const std::string stream = Refused(S({kWill, kDo}), 1000, next);
  size_t at = 0;
  std::string fed;
  // The caller sends what fits, then the door takes in what it will; true once the door
  // leaves what came unread.
  const auto flood_until_held = [&] {
    for (const int64_t start = NowMs(); MsSince(start) < 5000;) {
      for (;;) {
        const ssize_t n = write(caller, stream.data() + at, stream.size() - at);
        if (n <= 0) break;
        fed.append(stream, at, static_cast<size_t>(n));
        at = (at + static_cast<size_t>(n)) % stream.size();
      }
      port.Wait(-1, 10);
      EXPECT_EQ(port.CharWaiting(), 0);
      if (Unread(board) > 0) return true;
    }
    return false;
  };

  ASSERT_TRUE(flood_until_held());
  const int unread = Unread(board);
  int passes = 0;
  for (const int64_t start = NowMs(); MsSince(start) < 300; ++passes) {
    port.ReadChar();
    port.Wait(-1, 30);
  }
  EXPECT_LT(passes, 50) << "the held line's wait sleeps";
  EXPECT_EQ(Unread(board), unread) << "nothing taken while held";
  EXPECT_FALSE(port.CarrierLostRaised());

  // The caller reads: the door takes the rest of what it sent, and every answer comes.
  std::string got;
  for (const int64_t start = NowMs(); MsSince(start) < 5000 && Unread(board) > 0;) {
    char buf[4096];
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    port.Wait(-1, 10);
  }
  ASSERT_EQ(Unread(board), 0);
  std::thread door([&] { SendNow(port, "!"); });  // the last answers go before it
  const std::string expected = kOffers + AnswersTo(fed) + "!";
  for (const int64_t start = NowMs(); MsSince(start) < 5000 && got.size() < expected.size();) {
    char buf[4096];
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n <= 0) poll(nullptr, 0, 5);
  }
  door.join();
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
  EXPECT_FALSE(port.CarrierLostRaised());

  // Held again, one long wait ends at the limit with the carrier lost.
  ASSERT_TRUE(flood_until_held());
  const int64_t waited = NowMs();
  port.Wait(-1, 5000);
  EXPECT_LT(MsSince(waited), 2500);
  EXPECT_TRUE(port.CarrierLostRaised());
  port.ClosePort();
  for (const int fd : sv) close(fd);
}

TEST(SerialTelnet, TheCallerIsSilentToTheServerUntilItsFirstKeyAndAfterAReOpen) {
  platform::InstallSignalHandlers();
  const struct {
    Telnet mode;
    bool silent;
  } cases[] = {{Telnet::kServer, true}, {Telnet::kDecode, false}, {Telnet::kOff, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    CallerLine line(LineKind::kSocketBoard);
    const serial::LineChoice choice{.connection = serial::Connection::kBoard, .telnet = c.mode};
    line.Open(choice);
    serial::SerialPort& port = line.port();
    port.Wait(-1, 20);
    EXPECT_EQ(port.CallerSilent(), c.silent);

    // A command, a negotiation, a window size and a NUL, all of which a connection could send
    // without end: none is a byte of the caller's own. The next key is.
    line.Send(S({kIac, '\xf1', kIac, kWont, kEcho}) + Naws(80, 24) + S({0, 0}));
    for (int wait = 0; wait < 100 && port.CharWaiting() == 0; ++wait) port.Wait(-1, 20);
    ASSERT_NE(port.CharWaiting(), 0);
    EXPECT_EQ(port.CallerSilent(), c.silent);
    port.PurgeInput();
    line.Send("x");
    for (int wait = 0; wait < 100 && port.CallerSilent(); ++wait) port.Wait(-1, 20);
    EXPECT_FALSE(port.CallerSilent());
    port.ClosePort();
    EXPECT_FALSE(port.CallerSilent());
    line.Open(choice);
    EXPECT_FALSE(port.CallerSilent()) << "the session remembers";
  }
}

}  // namespace
}  // namespace kestrel::testing
