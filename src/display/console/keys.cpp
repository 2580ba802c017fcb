#include "display/console/keys.h"

#include <algorithm>

#include "display/console/cp437.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kestrel::console {
namespace {

// Longer than any sequence in the table; beyond this a sequence is garbage.
constexpr size_t kMaxSequence = 32;
// A sysop who pastes a novel loses the tail, not the memory.
constexpr size_t kMaxQueuedKeys = 256;

struct KeySequence {
  std::string_view bytes;  // after the ESC, with any modifier parameters removed
  uint8_t scan;
};

constexpr KeySequence kSequences[] = {
    // xterm, tmux
    {"OP", scan::kF1},
    {"OQ", scan::kF2},
    {"OR", scan::kF3},
    {"OS", scan::kF4},
    {"[P", scan::kF1},  // xterm's F1-F4 with a modifier: ESC [1;2P
    {"[Q", scan::kF2},
    {"[R", scan::kF3},
    {"[S", scan::kF4},
    {"[15~", scan::kF5},
    {"[17~", scan::kF6},
    {"[18~", scan::kF7},
    {"[19~", scan::kF8},
    {"[20~", scan::kF9},
    {"[21~", scan::kF10},
    {"[A", scan::kUp},
    {"[B", scan::kDown},
    {"[C", scan::kRight},
    {"[D", scan::kLeft},
    {"OA", scan::kUp},
    {"OB", scan::kDown},
    {"OC", scan::kRight},
    {"OD", scan::kLeft},
    {"[H", scan::kHome},
    {"OH", scan::kHome},
    {"[1~", scan::kHome},
    {"[7~", scan::kHome},
    {"[F", scan::kEnd},
    {"OF", scan::kEnd},
    {"[4~", scan::kEnd},
    {"[8~", scan::kEnd},
    {"[2~", scan::kIns},
    {"[3~", scan::kDel},
    {"[5~", scan::kPgUp},
    {"[6~", scan::kPgDn},
    // VT220, rxvt, PuTTY
    {"[11~", scan::kF1},
    {"[12~", scan::kF2},
    {"[13~", scan::kF3},
    {"[14~", scan::kF4},
    // Linux console
    {"[[A", scan::kF1},
    {"[[B", scan::kF2},
    {"[[C", scan::kF3},
    {"[[D", scan::kF4},
    {"[[E", scan::kF5},
};

bool IsLetter(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
uint8_t LetterScan(uint8_t b) {
  return scan::kLetters[platform::AsciiLower(static_cast<char>(b)) - 'a'];
}
bool IsParameterOrIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}
bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

// `seq` runs from the byte after ESC to the final byte. Modifiers are dropped: ESC [1;5A is
// ESC [A, and ESC [15;2~ is ESC [15~.
std::string Normalise(std::string_view seq) {
  const std::string_view params = seq.substr(1, seq.size() - 2);
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return {};
  std::string key(1, seq.front());
  if (seq.back() == '~') key += params.substr(0, params.find(';'));
  key += seq.back();
  return key;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  if (bytes.empty()) return;
  if (now_ms - last_byte_ms_ >= kEscapeWaitMs) {
    // What waited is complete by now: settle it before the new bytes can join it.
    Decode(true);
    discarding_ = false;
  }
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  Decode(false);
}

std::string KeyDecoder::Next(int64_t now_ms) {
  if (keys_.empty() && !pending_.empty() && now_ms - last_byte_ms_ >= kEscapeWaitMs) {
    Decode(true);
  }
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

int64_t KeyDecoder::SettlesInMs(int64_t now_ms) const {
  if (pending_.empty()) return -1;
  return std::max<int64_t>(0, kEscapeWaitMs - (now_ms - last_byte_ms_));
}

void KeyDecoder::Reset() {
  pending_.clear();
  keys_.clear();
  discarding_ = false;
}

void KeyDecoder::Decode(bool timed_out) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    if (discarding_) {
      const auto b = static_cast<uint8_t>(rest.front());
      if (IsParameterOrIntermediate(b) || IsFinal(b)) {
        discarding_ = !IsFinal(b);
        ++pos;
        continue;
      }
      discarding_ = false;
    }
    const size_t used = DecodeOne(rest, timed_out);
    if (used == 0) break;
    pos += used;
  }
  pending_.erase(0, pos);
}

size_t KeyDecoder::DecodeOne(std::string_view in, bool timed_out) {
  const auto b = static_cast<uint8_t>(in.front());
  if (b == static_cast<uint8_t>(kEsc)) return DecodeEscape(in, timed_out);
  if (b >= 0x80) return DecodeUtf8(in, timed_out);
  // A terminal's Backspace key sends DEL; the door's backspace is Ctrl-H.
  Emit(std::string(1, b == 0x7F ? '\b' : static_cast<char>(b)));
  return 1;
}

size_t KeyDecoder::DecodeEscape(std::string_view in, bool timed_out) {
  if (in.size() < 2) {
    if (!timed_out) return 0;
    Emit(std::string(1, kEsc));
    return 1;
  }
  const auto next = static_cast<uint8_t>(in[1]);
  if (next == '[' || next == 'O') return DecodeSequence(in, timed_out);
  if (IsLetter(next)) {
    EmitScan(LetterScan(next));
    return 2;
  }
  if (next >= 0x20 && next <= 0x7E) return 2;  // Alt with a key the PC gave no code: dropped
  // ESC before a control or non-ASCII byte was a key of its own.
  Emit(std::string(1, kEsc));
  return 1;
}

size_t KeyDecoder::DecodeSequence(std::string_view in, bool timed_out) {
  const bool ss3 = in[1] == 'O';
  // The Linux console's F1-F5: ESC [ [ letter.
  const bool linux_f = !ss3 && in.size() > 2 && in[2] == '[';
  size_t i = linux_f ? 3 : 2;
  for (; i < in.size(); ++i) {
    const auto b = static_cast<uint8_t>(in[i]);
    if (IsFinal(b)) break;
    if (linux_f || !IsParameterOrIntermediate(b)) {
      // Cut short by a byte that belongs to no sequence: ESC O alone is Alt-O, the rest is
      // dropped; the byte is decoded on its own.
      if (ss3 && i == 2) EmitScan(LetterScan('O'));
      return i;
    }
    if (i + 1 >= kMaxSequence) {
      discarding_ = true;
      return i + 1;
    }
  }
  if (i == in.size()) {
    if (!timed_out) return 0;
    if (ss3 && in.size() == 2) EmitScan(LetterScan('O'));
    return in.size();
  }
  const std::string_view seq = in.substr(1, i);
  const std::string key = linux_f ? std::string(seq) : Normalise(seq);
  for (const KeySequence& s : kSequences) {
    if (s.bytes == key) {
      EmitScan(s.scan);
      break;
    }
  }
  return i + 1;
}

size_t KeyDecoder::DecodeUtf8(std::string_view in, bool timed_out) {
  const platform::utf8::Decoded d = platform::utf8::Decode(in);
  switch (d.status) {
    case platform::utf8::Status::kIncomplete:
      return timed_out ? d.length : 0;
    case platform::utf8::Status::kInvalid:
      return d.length;  // dropped; a byte that broke a sequence is decoded afresh
    case platform::utf8::Status::kCodePoint:
      // A character the PC has no glyph for is no key.
      if (const auto byte = cp437::FromUnicode(d.code_point)) {
        Emit(std::string(1, static_cast<char>(*byte)));
      }
      return d.length;
  }
  return d.length;
}

void KeyDecoder::Emit(std::string key) {
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back(std::move(key));
}

void KeyDecoder::EmitScan(uint8_t scan_code) {
  Emit(ExtendedKey(scan_code));
}

}  // namespace kestrel::console
