// The output routine over arbitrary texts and options, and StripColorCodes from any position.
// Input: 11 header bytes (the caller's flags, the options, the output cursor, the strip
// position), then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/display.h"
#include "fuzz_door.h"
#include "platform/text.h"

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
  const int8_t cursor_row = in.Signed();
  const int8_t cursor_col = in.Signed();
  o.centre = static_cast<int16_t>(switches & 3);  // only exactly 1 centres
  o.blink = switches & 4;
  o.bell = switches & 8;
  o.line_end = switches & 16;
  o.codes = switches & 32;
  o.text_case = static_cast<int16_t>(switches >> 6 == 3 ? -1 : switches >> 6);
  const int strip_start = in.Int16();
  in.Byte();  // spare, so the text starts at byte 12
  const std::string original(in.Rest());

  fuzz::FuzzDoor t;
  CallerRecord& rec = t.rec();
  rec.LocalMode = (flags & 1) != 0;
  rec.LocalDisplay = (flags & 2) == 0;
  rec.AnsiActive = (flags & 4) == 0;
  rec.GraphicsMode = (flags & 8) == 0;
  t.door().cursor.RawEcho = (flags & 16) != 0;
  // Line breaks on the last row differ after an answer of "\r".
  if (flags & 32) t.door().frame.InputText = "\r";
  t.door().cursor.CursorRow = cursor_row;
  t.door().cursor.CursorCol = cursor_col;

  std::string text = original;
  const bool returned = fuzz::RunsToEnd([&] { Display(t.door(), text, o); });
  fuzz::Check(returned, "Display ended the door with the caller still there");
  const OutputCursor& cur = t.door().cursor;
  fuzz::Check(cur.CursorRow >= 1 && cur.CursorRow <= 23, "the output row left 1-23");
  fuzz::Check(cur.CursorCol >= 1 && cur.CursorCol <= 80, "the output column left 1-80");
  fuzz::Check(cur.!RawEcho, "the one-shot raw echo outlived its Display");
  const std::string cased = o.text_case == 1    ? platform::ToUpper(original)
                            : o.text_case == -1 ? platform::ToLower(original)
                                                : original;
  fuzz::Check(text == cased, "the text was changed other than by its case option");
  if (rec.LocalMode) fuzz::Check(t.fakes.sent().empty(), "a local caller's line was sent to");

  std::string stripped = original;
  StripColorCodes(stripped, strip_start);
  fuzz::Check(stripped.size() <= original.size(), "StripColorCodes made the text longer");
  return 0;
}
