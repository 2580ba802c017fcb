// The one UTF-8 decoder: what the sysop's UTF-8 terminal types and what Debian's files hold.
#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace kestrel::platform::utf8 {
namespace {

TEST(Utf8Test, OneSequenceAtTheFront) {
  struct Case {
    const char* bytes;
    Status status;
    char32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"A", Status::kCodePoint, 'A', 1},
      {"\xc3\xbc!", Status::kCodePoint, 0xFC, 2},
      {"\xe2\x94\x80", Status::kCodePoint, 0x2500, 3},
      {"\xf0\x9f\x98\x80", Status::kCodePoint, 0x1F600, 4},
      {"\xc0\x80", Status::kInvalid, 0, 1},          // overlong lead
      {"\xe0\x80\x80", Status::kInvalid, 0, 3},      // overlong three bytes
      {"\xed\xa0\x80", Status::kInvalid, 0, 3},      // a surrogate
      {"\xf4\x90\x80\x80", Status::kInvalid, 0, 4},  // past U+10FFFF
      {"\xf5\x80", Status::kInvalid, 0, 1},
      {"\x80", Status::kInvalid, 0, 1},
      {"\xe2"
       "A",
       Status::kInvalid, 0, 1},  // broken: the A starts afresh
      {"\xe2\x94", Status::kIncomplete, 0, 2},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.status, c.status) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    if (c.status == Status::kCodePoint) {
      EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::utf8
