// The output routine over arbitrary texts and options, and StripColorCodes from any position.
// Input: 11 header bytes (the caller's flags, the options, the output cursor, the strip
// position, a spare one), then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/color_codes.h"
#include "display/output.h"
#include "fuzz_door.h"
#include "platform/utf8.h"

// Shows one text through Display and then gives the same text to StripColorCodes. An input shorter
// than the header still runs, since Input::Byte gives 0 once the bytes are used up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t switches = in.Byte();
  DisplayOptions o;
  o.fore = in.Signed();
  o.back = in.Signed();
  o.row = in.Signed();
  o.col = in.Signed();
  // The cursor may start anywhere an int8_t reaches, so also at zero, below it or far off the
  // screen. The checks after Display hold all the same.
  const int8_t cursor_row = in.Signed();
  const int8_t cursor_col = in.Signed();
  o.centre = (switches & 1) != 0;
  o.blink = (switches & 4) != 0;
  o.bell = (switches & 8) != 0;
  o.line_end = (switches & 16) != 0;
  o.codes = (switches & 32) != 0;
  // Any 16-bit value, so the start may be negative or lie past the end of the text.
  const int strip_start = in.Int16();
  in.Byte();  // spare, so the text starts at byte 12
  const std::string original(in.Rest());

  fuzz::FuzzDoor t;
  CallerRecord& rec = t.rec();
  rec.LocalMode = (flags & 1) != 0;
  rec.LocalDisplay = (flags & 2) == 0;
  rec.AnsiActive = (flags & 4) == 0;
  rec.GraphicsMode = (flags & 8) == 0;
  Output& out = t.door().out;
  o.raw = (flags & 16) != 0;
  out.SetCallerTakesUtf8((flags & 32) != 0);
  out.cursor.CursorRow = cursor_row;
  out.cursor.CursorCol = cursor_col;

  // Nothing here hangs up the line or asks the door to stop, so Display has to return whatever the
  // text holds.
  const bool returned = fuzz::RunsToEnd(t.door(), [&] { Display(out, original, o); });
  fuzz::Check(returned, "Display ended the door with the caller still there");
  const OutputCursor& cur = out.cursor;
  fuzz::Check(cur.CursorRow >= 1 && cur.CursorRow <= 23, "the output row left 1-23");
  fuzz::Check(cur.CursorCol >= 1 && cur.CursorCol <= 80, "the output column left 1-80");
  if (rec.LocalMode) fuzz::Check(t.fakes.sent().empty(), "a local caller's line was sent to");
  if (out.CallerTakesUtf8()) {
    std::string_view sent = t.fakes.sent();
    // Decodes one code point at a time. Check aborts on any other status, so the prefix is removed
    // only after a good decode, and bytes left over at the end of the output fail too.
    while (!sent.empty()) {
      const platform::utf8::Decoded d = platform::utf8::Decode(sent);
      fuzz::Check(d.status == platform::utf8::Status::kCodePoint, "a UTF-8 caller got no UTF-8");
      sent.remove_prefix(d.length);
    }
  }

  const std::string stripped = StripColorCodes(original, strip_start);
  fuzz::Check(stripped.size() <= original.size(), "StripColorCodes made the text longer");
  return 0;
}
