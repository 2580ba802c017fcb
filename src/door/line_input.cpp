#include "door/line_input.h"

#include <algorithm>
#include <string>
#include <vector>

#include "display/console/console.h"
#include "display/output.h"
#include "display/screen_clear.h"
#include "door/call_end.h"
#include "door/door.h"
#include "door/pauses.h"
#include "door/status_pages.h"
#include "door/sysop_keys.h"
#include "door/wait.h"

namespace kestrel {
namespace {

// Counts one GetInput call in InputDepth for as long as it runs, however it ends.
class NestedInput {
 public:
  explicit NestedInput(int16_t& depth) : depth_(depth) { ++depth_; }
  ~NestedInput() { --depth_; }
  NestedInput(const NestedInput&) = delete;
  NestedInput& operator=(const NestedInput&) = delete;

 private:
  int16_t& depth_;
};

// One call's own answer and state: chat runs a second call inside the first.
struct InputState {
  std::string line;                  // the answer's line being typed
  std::vector<std::string> wrapped;  // lines the word wrap moved past
  size_t wrapped_length = 0;
  int32_t start = 0;
  int16_t start_col = 1;
  int32_t last_status_second = -1;

  size_t Length() const { return line.size() + wrapped_length; }
};

// Where the console's backspace leaves the cursor, also when nothing is drawn on the console.
console::CellPosition BackspacePosition(console::CellPosition at) {
  if (at.col > 1) return {at.row, static_cast<int16_t>(at.col - 1)};
  if (at.row > 1) return {static_cast<int16_t>(at.row - 1), 80};
  return at;
}

void Backspace(Door& door, InputState& st) {
  OutputCursor& cur = door.out.cursor;
  console::Console& con = door.sys.console;
  if (!st.line.empty()) {
    // With the console off, or below the rows it mirrors one for one, the caller's cursor still
    // moves back by itself.
    const bool mirrored =
        door.out.ConsoleShown() && (door.out.BottomRow() <= 23 || cur.CursorRow < 23);
    const console::CellPosition on_console =
        door.out.ConsoleShown() ? console::LocalBackspace(con) : console::CellPosition{};
    const console::CellPosition back =
        mirrored ? on_console : BackspacePosition({cur.CursorRow, cur.CursorCol});
    cur.CursorRow = back.row;
    cur.CursorCol = back.col;
    door.out.ToCaller("\b \b");
    st.line.pop_back();
    con.Locate(Output::ConsoleRow(cur.CursorRow), cur.CursorCol);
    con.ShowCursor(true);
  }
  if (st.line.empty() && !st.wrapped.empty()) {
    st.line = std::move(st.wrapped.back());
    st.wrapped.pop_back();
    st.wrapped_length -= st.line.size();
    --cur.CursorRow;
    const size_t start = st.wrapped.empty() ? static_cast<size_t>(st.start_col) : 1;
    cur.CursorCol = static_cast<int16_t>(std::min<size_t>(st.line.size() + start, 80));
    Display(door.out, "", {.fore = 15, .row = cur.CursorRow, .col = cur.CursorCol});
  }
}

// A line moved past by the wrap. An answer without a length limit (chat) keeps only as many
// as the screen shows, so a caller typing for ever costs no more memory.
void KeepWrapped(const InputOptions& o, InputState& st, std::string line) {
  constexpr size_t kMostKeptLines = 23;
  st.wrapped_length += line.size();
  st.wrapped.push_back(std::move(line));
  if (o.max_length > 0 || st.wrapped.size() <= kMostKeptLines) return;
  st.wrapped_length -= st.wrapped.front().size();
  st.wrapped.erase(st.wrapped.begin());
}

// Moves the last word to the next line once the echo reaches column 80; a word as long as the
// line is broken there.
void WordWrap(Door& door, const InputOptions& o, InputState& st) {
  OutputCursor& cur = door.out.cursor;
  if (cur.CursorCol < 80) return;
  const size_t blank = st.line.rfind(' ');
  if (blank == std::string::npos) {
    KeepWrapped(o, st, std::move(st.line));
    st.line.clear();
    NewLines(door.out, 1);
    return;
  }
  std::string tail = st.line.substr(blank + 1);
  KeepWrapped(o, st, st.line.substr(0, blank + 1));
  cur.CursorCol =
      static_cast<int16_t>(std::max<int>(1, cur.CursorCol - static_cast<int>(tail.size())));
  Display(door.out, std::string(tail.size(), ' '),
          {.fore = o.echo_fore, .back = o.echo_back, .line_end = true});
  Display(door.out, tail,
          {.fore = o.echo_fore, .back = o.echo_back, .row = cur.CursorRow, .col = 1, .raw = true});
  st.line = std::move(tail);
}

std::string Finish(Door& door, const InputOptions& o, InputState& st) {
  if (o.line_end) NewLines(door.out, 1);
  std::string answer;
  for (const std::string& line : st.wrapped) answer += line;
  return answer + st.line;
}

// A typed character: refused with a bell when the answer is full, else echoed and added.
// True when that made the answer complete.
bool Type(Door& door, const InputOptions& o, InputState& st, char ch) {
  OutputCursor& cur = door.out.cursor;
  const bool limited = o.max_length > 0;
  const size_t most = static_cast<size_t>(std::max<int16_t>(o.max_length, 0));
  if (limited && st.Length() == most && !o.return_when_full) {
    Display(door.out, "", {.bell = true});
    return false;
  }
  const std::string typed(1, ch);
  if (o.echo) {
    Display(door.out, typed,
            {.fore = o.echo_fore,
             .back = o.echo_back,
             .row = cur.CursorRow,
             .col = cur.CursorCol,
             .raw = true});
  }
  st.line += typed;
  WordWrap(door, o, st);
  return limited && st.Length() >= most && o.return_when_full;
}

// The caller's status rows every 30 seconds of the clock, once in each such second.
void StatusBeat(Door& door, InputState& st, int32_t now) {
  if (now % 30 != 0) {
    st.last_status_second = -1;
  } else if (st.last_status_second != now) {
    StatusLine(door);
    st.last_status_second = now;
  }
}

}  // namespace

std::optional<std::string> GetInput(Door& door, const InputOptions& o) {
  const NestedInput nested(door.frame.InputDepth);
  door.sys.console.ShowCursor(true);
  InputState st;
  st.start = SecondsNow(door);
  door.frame.LastKeyTime = st.start;
  st.start_col = door.out.cursor.CursorCol;
  Display(door.out, o.prompt,
          {.fore = o.prompt_fore,
           .back = o.prompt_back,
           .row = o.prompt_row,
           .col = o.prompt_col,
           .codes = true});
  // Everything on the screen has now been before the reader's eyes.
  door.out.MarkRead();

  std::optional<std::string> answer;
  Wait(door, {}, [&](const Heard& keys) {
    const int32_t now = SecondsNow(door);
    StatusBeat(door, st, now);
    const std::string& local = keys.local;
    const bool local_char = local.size() == 1 && static_cast<uint8_t>(local[0]) > 31;

    if (keys.remote == kBackspace || keys.remote == kDelete || local == "\b") {
      Backspace(door, st);
    } else if (keys.remote == '\r' || local == "\r") {
      answer = Finish(door, o, st);
      return true;
    } else if (local_char || keys.remote > 31) {
      const int ch = local_char ? static_cast<uint8_t>(local[0]) : keys.remote;
      if (ch < 128) {
        door.frame.LastKeyTime = now;
        if (Type(door, o, st, static_cast<char>(ch))) {
          answer = Finish(door, o, st);
          return true;
        }
      }
    }

    if (!local.empty()) {
      door.frame.LastKeyTime = now;
      if (ServiceSysopKey(door, KeyCodeOf(local)) == SysopKeyOutcome::kEscapeInChat) {
        answer = std::string(1, kEsc);
        return true;
      }
    }
    return o.timeout != 0 && SecondsSince(st.start, now) > std::abs(o.timeout);
  });
  return answer;
}

}  // namespace kestrel
