/*
 * Runs the terminal front end against a real pseudo-terminal, with the test at the other end
 * reading what is drawn and typing keys. The front end opens on the slave side; Pty::Drain
 * collects its output from the master. To judge a drawing, the tests feed that output to
 * ReferenceTerminal, a small independent interpreter, and compare its cells with the Screen. The
 * last test checks which device a setting leads to, and that the caller's own line is refused.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/console/cp437.h"
#include "display/console/terminal.h"

namespace kestrel::console {
namespace {

// A pseudo-terminal: the front end gets the slave, the test plays the terminal on the master.
struct Pty {
  int master = -1;
  int slave = -1;

  Pty() {
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kCols;
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure is only recorded
    // here.
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pty";
    // Non-blocking, so that neither a read on an empty line nor a write to a full one can hang the
    // test.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void CloseMaster() {
    close(master);
    // Marks it closed for the destructor, which would otherwise close the same number again,
    // perhaps after it was given to another file.
    master = -1;
  }
  // What the front end wrote, read until the line has been quiet for a moment.
  std::string Drain() {
    std::string out;
    pollfd p{master, POLLIN, 0};
    // Ends after 50 ms without output, or on a read that returns nothing or fails, as after a
    // hangup. What is read here is gone, so a call also serves to discard earlier output.
    while (poll(&p, 1, 50) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

termios Settings(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  // Compares field by field, since a memcmp of the whole struct would take in padding bytes as
  // well.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool IsRaw(const termios& t) {
  // Raw here means that keys come at once and without echo, Ctrl+C arrives as a byte and not as a
  // signal, CR stays CR, and output passes through untranslated.
  return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0 &&
         (t.c_oflag & OPOST) == 0;
}

bool SameTerminal(int a, int b) {
  struct stat a_st {};
  struct stat b_st {};
  // Compares device numbers and not descriptors, so two separate opens of one terminal count as
  // the same.
  return fstat(a, &a_st) == 0 && fstat(b, &b_st) == 0 && a_st.st_rdev == b_st.st_rdev;
}

bool Contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// Just enough of an xterm to read back what the front end drew: cursor positioning, colours,
// erase, cursor visibility and UTF-8 text.
class ReferenceTerminal {
 public:
  struct Cell {
    char32_t ch = U' ';
    int attr = 0x07;
  };

  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(static_cast<uint8_t>(c));
  }
  const Cell& At(int row, int col) const { return cells_[row - 1][col - 1]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_shown() const { return cursor_shown_; }

 private:
  // An ESC restarts the parser from any state. While csi_ holds a string, bytes are collected up
  // to a final byte from 0x40 to 0x7E. Other control bytes do nothing in plain text, so the cursor
  // moves only by printing or by an H sequence. The state lives between calls, so a sequence may
  // be split across two Feeds.
  void Byte(uint8_t b) {
    if (b == 0x1B) {
      escape_ = true;
      csi_.reset();
    } else if (escape_) {
      escape_ = false;
      if (b == '[') csi_ = std::string();
    } else if (csi_) {
      if (b >= 0x40 && b <= 0x7E) {
        Csi(*csi_, b);
        csi_.reset();
      } else {
        csi_->push_back(static_cast<char>(b));
      }
    } else if (b >= 0x80) {
      // Handles two- and three-byte forms only, enough for code points below 0x10000. For the
      // bytes 0xC3 0xBC the lead leaves 3, and 3 * 64 + 0x3C gives 0xFC.
      if (b >= 0xC0) {
        utf8_ = b & (b >= 0xE0 ? 0x0F : 0x1F);
        utf8_left_ = b >= 0xE0 ? 2 : 1;
      } else if (utf8_left_ > 0) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8_left_ == 0) Put(utf8_);
      }
    } else if (b >= 0x20) {
      Put(b);
    }
  }
  void Put(char32_t ch) {
    // After a character in column 80 the column rests at 81, and the wrap happens only when
    // another character comes. An H sequence in between cancels it. On the last row the wrap stays
    // on that row; nothing scrolls.
    if (col_ > kCols) {
      col_ = 1;
      row_ = std::min(row_ + 1, kRows);
    }
    cells_[row_ - 1][col_ - 1] = {ch, attr_};
    ++col_;
  }
  void Csi(const std::string& text, uint8_t final) {
    if (!text.empty() && text[0] == '?') {
      if (text == "?25") cursor_shown_ = final == 'h';
      return;
    }
    std::vector<int> p;
    // An empty field counts as 0, and the loop runs at least once, so p[0] always exists. "5;7"
    // gives 5 and 7; an empty text gives a single 0, which the clamp for H turns into 1.
    for (size_t i = 0; i <= text.size();) {
      const size_t semi = std::min(text.find(';', i), text.size());
      p.push_back(std::atoi(text.substr(i, semi - i).c_str()));
      i = semi + 1;
    }
    if (final == 'H') {
      row_ = std::clamp(p[0], 1, kRows);
      col_ = p.size() > 1 ? std::clamp(p[1], 1, kCols) : 1;
    } else if (final == 'J' && p[0] == 2) {
      for (auto& line : cells_) line.fill(Cell{U' ', 0x07});
    } else if (final == 'm') {
      // ANSI counts red as 1 and blue as 4, the PC the other way round, so those bits swap places.
      static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      for (int v : p) {
        if (v == 0) attr_ = 0x07;
        if (v == 5) attr_ |= 0x80;
        if (v >= 30 && v <= 37) attr_ = (attr_ & 0xF0) | kAnsiToPc[v - 30];
        // Bright colours are understood only as 90 to 97; a bold 1 has no effect here. Traced for
        // "0;5;93;44": 0x07, 0x87, 0x8E, 0x9E.
        if (v >= 90 && v <= 97) attr_ = (attr_ & 0xF0) | 8 | kAnsiToPc[v - 90];
        if (v >= 40 && v <= 47) attr_ = (attr_ & 0x8F) | kAnsiToPc[v - 40] << 4;
      }
    }
  }

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1, col_ = 1;
  int attr_ = 0x07;
  bool cursor_shown_ = true;
  bool escape_ = false;
  std::optional<std::string> csi_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
};

void ExpectTerminalShows(const ReferenceTerminal& term, const Screen& screen) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      // ASSERT stops at the first wrong cell, so one shifted row does not report thousands of
      // failures.
      ASSERT_EQ(term.At(r, c).ch, cp437::ToUnicode(screen.CharAt(r, c))) << r << "," << c;
      ASSERT_EQ(term.At(r, c).attr, screen.AttrAt(r, c)) << r << "," << c;
    }
  }
  EXPECT_EQ(term.cursor_shown(), screen.CursorVisible());
  // A hidden cursor may rest anywhere, so its place is compared only while it is shown.
  if (screen.CursorVisible()) {
    EXPECT_EQ(term.row(), screen.CursorRow());
    EXPECT_EQ(term.col(), screen.CursorCol());
  }
}

TEST(TerminalTest, RawOnTheAlternateScreenWhileAliveAndGivenBackAfter) {
  Pty pty;
  const termios before = Settings(pty.slave);
  {
    TerminalFrontEnd front(pty.slave, pty.slave, false);
    EXPECT_TRUE(IsRaw(Settings(pty.slave)));
    // This also empties the line, so the output read after the block comes from the destructor
    // alone.
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049h"));
  }
  EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
  const std::string out = pty.Drain();
  // The destructor has to leave the alternate screen, show the cursor, lift any scroll region and
  // reset the colours. The message skips the ESC so that it prints readably.
  for (std::string_view restore : {"\x1b[?1049l", "\x1b[?25h", "\x1b[r", "\x1b[0m"}) {
    EXPECT_TRUE(Contains(out, restore)) << restore.substr(1);
  }
}

TEST(TerminalTest, SuspendGivesTheShellANormalTerminalAndResumeRedraws) {
  Pty pty;
  const termios before = Settings(pty.slave);
  TerminalFrontEnd front(pty.slave, pty.slave, false);
  Screen screen;
  screen.Write("prompt> ");
  front.Render(screen, true);
  // Throws away the first drawing, so the prompt looked for at the end must have been sent again
  // after Resume, although the screen itself did not change.
  pty.Drain();

  front.Suspend();
  EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
  EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049l"));
  EXPECT_EQ(front.InputFd(), -1);  // the shell's keys are not the door's

  front.Resume();
  front.Render(screen, true);
  EXPECT_TRUE(IsRaw(Settings(pty.slave)));
  const std::string out = pty.Drain();
  EXPECT_TRUE(Contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(Contains(out, "prompt>"));
}

TEST(TerminalTest, TheTerminalShowsWhatTheModelHolds) {
  Pty pty;
  TerminalFrontEnd front(pty.slave, pty.slave, false);
  ReferenceTerminal term;
  Screen screen;
  screen.SetTextArea(1, 23);
  screen.Write("\x1b[1;33;44mKestrel \x1b[0;5;31mAlmanac\r\n\x1b[1;37mcaf\x81 \x02\x03\r\n");
  // Puts each byte value on the screen in the attribute of the same number, 80 to a row from row
  // 10, so all glyphs and all colours are compared. Byte 255 ends up at row 13, column 16.
  for (int b = 0; b < 256; ++b) screen.PutCell(10 + b / kCols, 1 + b % kCols, b, b);
  screen.PutCell(25, 80, 0xDB, 0x4E);
  screen.Locate(5, 7);
  front.Render(screen, true);
  const std::string first = pty.Drain();
  EXPECT_TRUE(Contains(first, "caf\u00fc \u263b\u2665"));
  term.Feed(first);
  ExpectTerminalShows(term, screen);

  // Only what changes is sent again.
  front.Render(screen, true);
  // Even a forced draw sends nothing when the terminal already shows the screen.
  EXPECT_EQ(pty.Drain(), "");
  screen.PutCell(24, 2, 'x', 0x07);
  front.Render(screen, true);
  const std::string one_cell = pty.Drain();
  EXPECT_LT(one_cell.size(), 40u) << one_cell;
  // The reference terminal has to receive all output in order, since later updates hold only
  // differences.
  term.Feed(one_cell);

  // An erase and a scroll of the text area, drawn as differences.
  screen.Write("\x1b[3;1H\x1b[K\x1b[23;80H!\x1b[0;32mgreen");
  front.Render(screen, true);
  const std::string update = pty.Drain();
  // The exclamation mark fills the last cell of the area, so the text after it scrolls rows 1 to
  // 23. Even then the front end must not clear the whole screen and start over.
  EXPECT_FALSE(Contains(update, "\x1b[2J"));
  term.Feed(update);
  ExpectTerminalShows(term, screen);

  screen.ShowCursor(false);
  front.Render(screen, true);
  term.Feed(pty.Drain());
  ExpectTerminalShows(term, screen);
}

TEST(TerminalTest, AStuckTerminalNeverHangsADrawAndCatchesUpLater) {
  Pty pty;
  TerminalFrontEnd front(pty.slave, pty.slave, false);
  Screen screen;
  // Every cell changes every time, each frame more than the pty holds while nobody reads it.
  for (int round = 0; round < 3; ++round) {
    // Letter and colour both depend on i + round, so no cell keeps its value from one round to the
    // next. Cell 0 goes from A in 0x4E to B in 0x1F.
    for (int i = 0; i < kCells; ++i) {
      const uint8_t attr = (i + round) % 2 ? 0x1F : 0x4E;
      screen.PutCell(1 + i / kCols, 1 + i % kCols, 'A' + (i + round) % 26, attr);
    }
    front.Render(screen, true);
  }
  // A slow reader: each draw gets only part of the way, and the next goes on from there.
  ReferenceTerminal term;
  // Reading before each draw makes room for the next part. The last draw's output is taken after
  // the loop, before the comparison.
  for (int draw = 0; draw < 10; ++draw) {
    term.Feed(pty.Drain());
    front.Render(screen, true);
  }
  term.Feed(pty.Drain());
  ExpectTerminalShows(term, screen);
}

TEST(TerminalTest, KeysTypedOnTheTerminalComeOutOfReadKey) {
  Pty pty;
  TerminalFrontEnd front(pty.slave, pty.slave, false);
  // With nothing typed, ReadKey has to return at once and not wait.
  EXPECT_EQ(front.ReadKey(), "");
  pty.Type("a\x1bOP\xc3\xbc\x7f\x1b[1;5A");
  const std::vector<std::string> expected = {"a", std::string{'\0', 0x3B}, "\x81", "\b",
                                             std::string{'\0', 0x48}};
  std::vector<std::string> keys;
  for (int tries = 0; tries < 50 && keys.size() < expected.size(); ++tries) {
    pollfd p{front.InputFd(), POLLIN, 0};
    // The result is ignored on purpose: one read may bring several keys, and those already decoded
    // must be fetched even when the descriptor has nothing new.
    poll(&p, 1, 100);
    if (std::string k = front.ReadKey(); !k.empty()) keys.push_back(k);
  }
  EXPECT_EQ(keys, expected);
}

TEST(TerminalTest, AHungUpTerminalStopsInputAndOutputQuietly) {
  Pty pty;
  TerminalFrontEnd front(pty.slave, pty.slave, false);
  Screen screen;
  ASSERT_EQ(front.InputFd(), pty.slave);
  pty.CloseMaster();
  // The hangup is noticed through ReadKey, so the loop keeps asking, at most 20 times, until the
  // front end gives up its descriptor. Otherwise a caller polling it would be woken again and
  // again.
  for (int tries = 0; tries < 20 && front.InputFd() != -1; ++tries) {
    pollfd p{front.InputFd(), POLLIN, 0};
    poll(&p, 1, 100);
    front.ReadKey();
  }
  EXPECT_EQ(front.InputFd(), -1);
  EXPECT_EQ(front.ReadKey(), "");
  screen.Write("nobody sees this");
  // Nothing is checked after these calls; the test passes if they return without a crash or a
  // hang.
  front.Render(screen, true);
  front.Beep();
}

// Puts fds 0 and 1 back however the test ends.
class StdioSwap {
 public:
  // The duplicates keep the real stdin and stdout open while fd stands in for them. Until the
  // destructor runs, anything written to fd 1 lands on the given terminal.
  explicit StdioSwap(int fd) : in_(dup(0)), out_(dup(1)) {
    dup2(fd, 0);
    dup2(fd, 1);
  }
  ~StdioSwap() {
    dup2(in_, 0);
    dup2(out_, 1);
    close(in_);
    close(out_);
  }

 private:
  int in_, out_;
};

TEST(TerminalTest, TheSeatFollowsKestrelConsoleAndNeverTakesTheCallersLine) {
  Pty pty;
  std::string warning;
  // The front end a setting gives once seated, with the caller's line on `callers_fd` (-1: none).
  auto seat = [&warning](const char* setting, int callers_fd) {
    // Builds the seating and runs it at once. The front end returned lives only to the end of the
    // expression that calls this, so it has let go of the terminal before the next check.
    return ConsoleSeating(setting, &warning)(
        [callers_fd](int fd) { return callers_fd >= 0 && SameTerminal(fd, callers_fd); });
  };
  auto is_terminal = [](const std::unique_ptr<FrontEnd>& f) {
    // An empty pointer gives false here, just as any other kind of front end would.
    return dynamic_cast<TerminalFrontEnd*>(f.get()) != nullptr;
  };

  EXPECT_FALSE(is_terminal(seat("none", -1)));
  EXPECT_EQ(warning, "");

  EXPECT_FALSE(is_terminal(seat("/nonexistent/tty9", -1)));
  EXPECT_TRUE(Contains(warning, "/nonexistent/tty9")) << warning;
  EXPECT_TRUE(Contains(warning, "cannot open")) << warning;
  // This device opens without trouble but is no terminal, so it gets a different warning from a
  // path that cannot be opened.
  EXPECT_FALSE(is_terminal(seat("/dev/null", -1)));
  EXPECT_TRUE(Contains(warning, "not a terminal")) << warning;

  warning.clear();
  {
    // Nothing reaches the device before the seat.
    Console::Seating waiting = ConsoleSeating(ptsname(pty.master), &warning);
    EXPECT_EQ(pty.Drain(), "");
    EXPECT_FALSE(IsRaw(Settings(pty.slave)));
    // The terminal is opened and made raw only now. The front end is dropped at the end of the
    // block, which must take the terminal out of raw mode again.
    auto device = waiting([](int) { return false; });
    EXPECT_TRUE(is_terminal(device));
    EXPECT_GE(device->InputFd(), 0);
    EXPECT_TRUE(IsRaw(Settings(pty.slave)));
  }
  EXPECT_FALSE(IsRaw(Settings(pty.slave)));
  EXPECT_EQ(warning, "");
  // Discards what the finished front end wrote, so that the empty read below proves the refused
  // seat sent nothing.
  pty.Drain();

  // The named device is the caller's own terminal: not a byte, and the sysop is told.
  EXPECT_FALSE(is_terminal(seat(ptsname(pty.master), pty.slave)));
  EXPECT_TRUE(Contains(warning, "the caller's line")) << warning;
  EXPECT_EQ(pty.Drain(), "");
  EXPECT_FALSE(IsRaw(Settings(pty.slave)));

  warning.clear();
  {
    StdioSwap swap(pty.slave);
    // Without a setting the console takes the terminal on the standard descriptors. If that is the
    // caller's line it is refused as well, but without a warning, because nobody named the device.
    EXPECT_TRUE(is_terminal(seat(nullptr, -1)));
    EXPECT_FALSE(is_terminal(seat(nullptr, pty.slave)));
  }
  EXPECT_EQ(warning, "");
}

}  // namespace
}  // namespace kestrel::console
