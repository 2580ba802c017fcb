"""The caller's terminal for end-to-end tests: pyte, adapted to what a PC's ANSI terminal does
differently. Bytes are CP437; control bytes other than BEL, BS, TAB, LF, CR and ESC are glyphs
(NUL is padding and shows nothing); ESC[s and ESC[u save and restore the cursor's position;
ESC[2J also homes the cursor. A VT100-family terminal (xterm, PuTTY) instead leaves the cursor
where it was on ESC[2J, and may take UTF-8. `LiveTerminal` is one on a caller's line, answering
the door's cursor questions as its screen stands. Run with Debian's /usr/bin/python3, which has
python3-pyte."""
import codecs
import threading
import time

import pyte

# The PC's glyphs for bytes 0-31, which Python's cp437 codec leaves as control characters.
_C0_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a" \
             "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192" \
             "\u2190\u221f\u2194\u25b2\u25bc"
_DEL_GLYPH = "\u2302"
_CONTROLS = {7, 8, 9, 10, 13, 27}

# pyte's colour names in PC colour order (0 black, 1 blue, ... 7 light grey).
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


class _BlinkScreen(pyte.Screen):
    """pyte 0.8 keeps no blink: it is carried in the strikethrough flag, which the PC lacks."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        attrs = [9 if a == 5 else 29 if a == 25 else a for a in attrs]
        super().select_graphic_rendition(*attrs, **kwargs)


class _Vt100Screen(_BlinkScreen):
    # ESC[s and ESC[u as the PC has them: the position only, not the pen as DECSC keeps.
    def save_position(self, *args, **kwargs):
        self._saved_position = (self.cursor.y, self.cursor.x)

    def restore_position(self, *args, **kwargs):
        y, x = getattr(self, "_saved_position", (0, 0))
        self.cursor_position(y + 1, x + 1)


class _PcScreen(_Vt100Screen):
    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class _PcStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="save_position", u="restore_position")


class PcTerminal:
    """An 80 x 25 screen fed with the bytes the door sent the caller. `homes`: ESC[2J homes the
    cursor, as ANSI.SYS did (else as a VT100 does); `utf8`: the bytes are UTF-8; `reply`: where
    the terminal's answers (cursor reports) go."""

    def __init__(self, columns=80, lines=25, homes=True, utf8=False, reply=None):
        self.screen = (_PcScreen if homes else _Vt100Screen)(columns, lines)
        if reply is not None:
            self.screen.write_process_input = lambda text: reply(text.encode())
        self._stream = _PcStream(self.screen)
        self._in_sequence = 0  # 0 text, 1 after ESC, 2 inside ESC [
        self._utf8 = codecs.getincrementaldecoder("utf-8")("replace") if utf8 else None

    def feed(self, data):
        if self._utf8 is not None:
            self._stream.feed(self._utf8.decode(bytes(data)).replace("\0", ""))
            return
        text = []
        for b in data:
            if self._in_sequence == 0:
                if b == 27:
                    self._in_sequence = 1
                    text.append("\x1b")
                elif b in _CONTROLS:
                    text.append(chr(b))
                elif b == 0:
                    pass
                elif b < 32:
                    text.append(_C0_GLYPHS[b])
                elif b == 127:
                    text.append(_DEL_GLYPH)
                else:
                    text.append(bytes([b]).decode("cp437"))
            else:
                if self._in_sequence == 1:
                    self._in_sequence = 2 if b == ord("[") else 0
                elif 0x40 <= b <= 0x7E:
                    self._in_sequence = 0
                text.append(chr(b) if b < 128 else bytes([b]).decode("cp437"))
        self._stream.feed("".join(text))

    def row_text(self, row):
        """Row `row` (1-based) as text."""
        line = self.screen.buffer[row - 1]
        return "".join(line[col].data for col in range(self.screen.columns))


def _without_telnet(data, state):
    """`data` without telnet commands, negotiations and subnegotiations; `state` carries a
    command cut between two pieces."""
    out = bytearray()
    for b in data:
        mode = state.get("mode", "data")
        if mode == "data":
            if b == 255:
                state["mode"] = "iac"
            else:
                out.append(b)
        elif mode == "iac":
            if b == 255:
                out.append(b)
                state["mode"] = "data"
            elif 251 <= b <= 254:
                state["mode"] = "option"
            elif b == 250:
                state["mode"] = "sb"
            else:
                state["mode"] = "data"
        elif mode == "option":
            state["mode"] = "data"
        elif mode == "sb":
            if b == 255:
                state["mode"] = "sb-iac"
        elif mode == "sb-iac":
            state["mode"] = "data" if b == 240 else "sb"
    return bytes(out)


class LiveTerminal:
    """A terminal on `caller`'s line, fed what the door sends as it comes: it answers each
    cursor question as its screen stands (unless `silent`), as a real terminal would."""

    def __init__(self, caller, columns=80, lines=24, homes=True, utf8=False, silent=False,
                 telnet=False):
        self.caller = caller
        self.terminal = PcTerminal(columns, lines, homes, utf8,
                                   reply=None if silent else caller.send)
        self._telnet = {} if telnet else None
        self._fed = 0
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _catch_up(self):
        with self._lock:
            data = self.caller.text()
            if len(data) > self._fed:
                piece = data[self._fed:]
                self._fed = len(data)
                if self._telnet is not None:
                    piece = _without_telnet(piece, self._telnet)
                self.terminal.feed(piece)

    def _run(self):
        while not self._stop:
            try:
                self._catch_up()
            except OSError:
                pass  # the door has gone: nobody to answer
            time.sleep(0.01)

    def rows(self):
        """The screen's rows now, with everything received so far shown."""
        self._catch_up()
        with self._lock:
            return [self.terminal.row_text(r) for r in range(1, self.terminal.screen.lines + 1)]

    def stop(self):
        self._stop = True
        self._thread.join()


def pc_colour(name, bright, default):
    """A pyte colour name as a PC colour number; "default" counts as `default`."""
    if name not in PC_COLOURS:
        return default
    return PC_COLOURS.index(name) + (8 if bright else 0)


def cells(screen, rows=range(1, 24)):
    """The cells of a pyte screen's rows as (character, foreground, background, blink) in PC
    colour numbers; a blank keeps only its background, the one colour it shows."""
    grid = []
    for row in rows:
        line = screen.buffer[row - 1]
        out = []
        for col in range(screen.columns):
            char = line[col]
            back = pc_colour(char.bg, False, 0)
            if char.data == " ":
                out.append((" ", None, back, None))
            else:
                out.append((char.data, pc_colour(char.fg, char.bold, 7), back, char.strikethrough))
        grid.append(out)
    return grid


def xterm_screen(lines, columns=80, rows=25):
    """A plain pyte screen of the lines a real terminal showed, with their SGR sequences (as
    `tmux capture-pane -e` gives them)."""
    screen = _BlinkScreen(columns, rows)
    stream = pyte.Stream(screen)
    for number, line in enumerate(lines[:rows]):
        stream.feed("\x1b[%d;1H%s" % (number + 1, line))
    return screen


def differences(expected, actual, limit=8):
    """The first cells that differ between two grids of `cells`, as readable text."""
    found = []
    for r, (want_row, got_row) in enumerate(zip(expected, actual)):
        for c, (want, got) in enumerate(zip(want_row, got_row)):
            if want != got:
                found.append("row %d col %d: %r != %r" % (r + 1, c + 1, want, got))
                if len(found) >= limit:
                    return "\n".join(found)
    return "\n".join(found)
