// The quote of the day: line 1 of QUOTE.DAT holds the count N, the quotes follow one a line, and
// the k-th of them, k drawn uniformly from 1 to N, is shown.
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "digest/sections.h"
#include "display/output.h"
#include "door/door.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrel {
namespace {

constexpr std::string_view kQuoteFile = "QUOTE.DAT";

// The number at the start of line 1 ("12abc" is 12). A count beyond int32 is clamped: reading
// stops at the end of the file anyway.
int32_t QuoteCount(std::string_view line) {
  const double n = platform::NumberAtStart(line);
  if (!(n >= 0.5)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return platform::ToInt32(n);
}

}  // namespace

void ShowQuote(Door& door) {
  const platform::Files& files = door.sys.files;
  if (!files.CanOpen(kQuoteFile)) return;
  PrintLine(door, "A Quick Quote To Remember Today:", 5, 0);
  std::unique_ptr<platform::TextReader> reader = files.OpenText(kQuoteFile);
  std::string line;
  std::string quote;
  const int32_t count = reader->ReadLine(line) ? QuoteCount(line) : 0;
  if (count > 0) {
    std::uniform_int_distribution<int32_t> draw(1, count);
    const int32_t k = draw(door.random);
    // A file shorter than its count leaves the last quote it holds.
    for (int32_t read = 0; read < k && reader->ReadLine(line); ++read) {
      std::swap(quote, line);
      if (read % 4096 == 0) door.out.FlushIfDue();  // a long file: what is shown goes meanwhile
    }
  }
  PrintLine(door, quote, 6, 0);
}

}  // namespace kestrel
