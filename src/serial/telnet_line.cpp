#include "serial/telnet_line.h"

#include <algorithm>
#include <string>

#include "serial/line_io.h"
#include "serial/telnet.h"

namespace kestrel::serial {

class TelnetSession {
 public:
  TelnetSession(Telnet mode, int fd) : stage(mode), fd(fd) {}
  bool Speaks(Telnet mode, int on_fd) const { return stage.mode() == mode && fd == on_fd; }

  TelnetStage stage;
  const int fd;
  std::string unsent;  // answers, in order; the first may be cut where a write stopped
  // The caller's own bytes heard, decoded: keys and reports, not telnet commands, negotiations
  // or NULs, which a connection can send without end to look alive.
  size_t heard = 0;
};

size_t UnsentAnswers(const TelnetSession& session) {
  return session.unsent.size();
}

namespace {

constexpr char kIac = '\xff';
// A long text is escaped a piece at a time: at each partial write its whole rest would be
// escaped again.
constexpr size_t kEscapePiece = 64 * 1024;

class TelnetLine final : public Line {
 public:
  TelnetLine(std::unique_ptr<Line> inner, std::shared_ptr<TelnetSession> session)
      : inner_(std::move(inner)), session_(std::move(session)) {}

  bool Read(std::string& in) override {
    if (!SendAnswers()) return false;
    if (InputHeld()) return true;  // more input would only add answers nobody takes
    size_t raw = 0;
    return ReadDecoded(in, raw) && SendAnswers();
  }
  ssize_t Write(std::string_view data) override;
  bool OutputPaused() const override { return caller_paused_ || inner_->OutputPaused(); }
  void AckAtOnce(bool on) override { inner_->AckAtOnce(on); }
  bool Purge() override {
    // Through the decoder, so that no negotiation is lost and no half of one is taken for keys;
    // input held stays where it is.
    for (int pass = 0; pass < 16; ++pass) {
      if (!SendAnswers()) return false;
      if (InputHeld()) return true;
      std::string dropped;
      size_t raw = 0;
      if (!ReadDecoded(dropped, raw)) return false;
      if (raw == 0) break;
    }
    return SendAnswers();
  }
  bool Carrier() override { return !gone_ && inner_->Carrier(); }
  bool CarrierNeedsAsking() const override { return inner_->CarrierNeedsAsking(); }
  int InputFd() const override { return inner_->InputFd(); }
  int OutputFd() const override { return inner_->OutputFd(); }
  void Close(int drain_ms) override { inner_->Close(drain_ms); }
  TerminalFacts Terminal() const override { return session_->stage.facts(); }
  bool InputHeld() const override { return session_->unsent.size() > kMaxUnsentAnswers; }
  bool Silent() const override {
    return session_->stage.mode() == Telnet::kServer && session_->heard == 0;
  }

  // Sends the answers without waiting, unless a text is part sent; what does not fit goes with
  // the next read or text. False once the line is gone.
  bool SendAnswers();

 private:
  // `raw` counts the bytes read before decoding.
  bool ReadDecoded(std::string& to, size_t& raw) {
    if (gone_) return false;
    std::string wire;
    const bool alive = inner_->Read(wire);
    raw = wire.size();
    const size_t from = to.size();
    session_->stage.Decode(wire, to);
    io::TakeFlowControl(to, from, caller_paused_);
    session_->heard +=
        to.size() - from - static_cast<size_t>(std::count(to.begin() + from, to.end(), '\0'));
    session_->unsent += session_->stage.TakeAnswers();
    return alive;
  }

  std::unique_ptr<Line> inner_;
  std::shared_ptr<TelnetSession> session_;
  bool caller_paused_ = false;  // an XOFF in the decoded input
  bool in_text_ = false;        // a text's first write came and not all of it is taken
  size_t owed_ = 0;             // the answers found before that text, still to go before it
  bool half_sent_ = false;      // the next byte is a 255 whose first half went
  bool gone_ = false;           // a write found the line gone
  std::string wire_;            // the last escaped write, its room kept for the next
};

// The bytes of `data` whose escaped form is whole within its first `escaped` bytes; `cut` is set
// when the next is a 255 of which only the first half is.
size_t Covered(std::string_view data, size_t escaped, bool& cut) {
  size_t taken = 0;
  while (escaped > 0) {
    const size_t run = std::min(data.find(kIac, taken), data.size()) - taken;
    if (escaped <= run || taken + run == data.size()) return taken + std::min(escaped, run);
    taken += run;
    escaped -= run;
    if (escaped == 1) {
      cut = true;
      return taken;
    }
    escaped -= 2;
    ++taken;
  }
  return taken;
}

// Takes the bytes of `data` whose escaped form went whole. A 255 cut between its two halves
// counts as not taken: the caller's next write starts with it, and only its second half goes.
ssize_t TelnetLine::Write(std::string_view data) {
  if (gone_) return -1;
  std::string& unsent = session_->unsent;
  const std::string_view piece = data.substr(0, kEscapePiece);
  // Answers go before a text or after its end: inside it they could cut an escape in two.
  if (!in_text_) {
    in_text_ = true;
    owed_ = unsent.size();
  }
  const size_t before = owed_;
  const size_t after = piece.size() == data.size() ? unsent.size() - before : 0;

  // Nothing to add or double: the caller's own bytes go as they are.
  if (before == 0 && after == 0 && !half_sent_ && piece.find(kIac) == std::string_view::npos) {
    const ssize_t n = inner_->Write(piece);
    if (n < 0) {
      gone_ = true;
      return -1;
    }
    in_text_ = static_cast<size_t>(n) < data.size();
    return n;
  }

  // A text taken in many writes allocates its wire once.
  wire_.assign(unsent, 0, before);
  size_t from = 0;
  if (half_sent_) {
    wire_.push_back(kIac);
    from = 1;
  }
  session_->stage.Encode(piece.substr(from), wire_);
  const size_t escaped_size = wire_.size() - before;
  wire_.append(unsent, before, after);

  const ssize_t n = inner_->Write(wire_);
  if (n < 0) {
    gone_ = true;
    return -1;
  }
  size_t sent = static_cast<size_t>(n);
  const size_t answered = std::min(sent, before);
  sent -= answered;
  size_t escaped = std::min(sent, escaped_size);
  sent -= escaped;
  unsent.erase(0, answered + std::min(sent, after));  // the two meet: all of the text went
  owed_ -= answered;

  size_t taken = 0;
  if (half_sent_ && escaped > 0) {
    half_sent_ = false;
    --escaped;
    taken = 1;
  }
  taken += Covered(piece.substr(taken), escaped, half_sent_);
  in_text_ = taken < data.size();
  return static_cast<ssize_t>(taken);
}

bool TelnetLine::SendAnswers() {
  if (gone_) return false;
  std::string& unsent = session_->unsent;
  if (unsent.empty() || in_text_) return true;
  const ssize_t n = inner_->Write(unsent);
  if (n < 0) {
    gone_ = true;
    return false;
  }
  unsent.erase(0, static_cast<size_t>(n));
  return true;
}

}  // namespace

std::unique_ptr<Line> OpenTelnetLine(std::unique_ptr<Line> inner, Telnet mode, int fd,
                                     std::shared_ptr<TelnetSession>& session) {
  const bool fresh = session == nullptr || !session->Speaks(mode, fd);
  if (fresh) {
    session = std::make_shared<TelnetSession>(mode, fd);
    session->stage.Offer();
    session->unsent = session->stage.TakeAnswers();
  }
  auto line = std::make_unique<TelnetLine>(std::move(inner), session);
  if (fresh) line->SendAnswers();  // a line found gone shows at the port's next look
  return line;
}

}  // namespace kestrel::serial
