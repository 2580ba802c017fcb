#include <gtest/gtest.h>

#include <map>
#include <string>

#include "digest/sections.h"
#include "support/fakes.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::TestDoor;

const std::string kHeading = "A Quick Quote To Remember Today:\r\n";

// How often each quote was shown over `draws` calls, to a caller without ANSI; "" counts the
// empty quote line.
std::map<std::string, int> Draws(const std::string& file, int draws, uint32_t seed = 1994) {
  TempDir dir;
  dir.Write("QUOTE.DAT", file);
  TestDoor t;
  t.door->caller.AnsiActive = false;
  t.door->caller.GraphicsMode = false;
  t.door->random.seed(seed);
  std::map<std::string, int> seen;
  for (int i = 0; i < draws; ++i) {
    t.door->out.cursor.CursorRow = 1;  // no scrolling line break at the bottom row
    ShowQuote(*t.door);
    const std::string sent = t.TakeSent();
    EXPECT_EQ(sent.substr(0, kHeading.size()), kHeading);
    EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
    ++seen[sent.substr(kHeading.size(), sent.size() - kHeading.size() - 2)];
  }
  return seen;
}

const std::string kFive = "Q1\r\nQ2\r\nQ3\r\nQ4\r\nQ5\r\n";

TEST(QuoteTest, OneQuoteIsAlwaysTheSame) {
  EXPECT_EQ(Draws("1\r\nOnly one\r\n", 20), (std::map<std::string, int>{{"Only one", 20}}));
}

TEST(QuoteTest, ThreeQuotesComeUpEquallyOften) {
  const int draws = 3000;
  const std::map<std::string, int> seen = Draws("3\nQ1\nQ2\nQ3\n", draws);
  ASSERT_EQ(seen.size(), 3u);
  double chi_square = 0;
  for (const auto& [quote, count] : seen) {
    const double expected = draws / 3.0;
    chi_square += (count - expected) * (count - expected) / expected;
  }
  // Two degrees of freedom: above 13.8 one time in a thousand.
  EXPECT_LT(chi_square, 13.8);
}

TEST(QuoteTest, OnlyTheCountedQuotesAreEverShown) {
  const std::map<std::string, int> seen = Draws("2\r\n" + kFive, 200);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GT(seen.at("Q1"), 0);
  EXPECT_GT(seen.at("Q2"), 0);
}

struct CountCase {
  const char* name;
  std::string file;
  std::map<std::string, int> seen;
};

TEST(QuoteTest, LineOneIsReadAsTheNumberAtItsStart) {
  const CountCase cases[] = {
      {"zero", "0\r\n" + kFive, {{"", 10}}},
      {"negative", "-3\r\n" + kFive, {{"", 10}}},
      {"no number", "five\r\n" + kFive, {{"", 10}}},
      {"an empty first line", "\r\n" + kFive, {{"", 10}}},
      {"an empty file", "", {{"", 10}}},
      {"a count and no quotes", "4\r\n", {{"", 10}}},
      {"leading blanks", "   1\r\n" + kFive, {{"Q1", 10}}},
      {"a count beyond any integer", "1000000000000000000000000000000\r\n" + kFive, {{"Q5", 10}}},
      {"a count beyond the file shows the last quote", "9000\r\nQ1\r\nQ2\r\n", {{"Q2", 10}}},
  };
  for (const CountCase& c : cases) EXPECT_EQ(Draws(c.file, 10), c.seen) << c.name;
}

TEST(QuoteTest, NumberFollowedByTextCountsEveryQuote) {
  std::string file = "12abc\r\n";
  for (int i = 1; i <= 12; ++i) {
    file += 'Q';
    file += std::to_string(i);
    file += "\r\n";
  }
  const std::map<std::string, int> seen = Draws(file + "Q13\r\n", 600);
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen.count("Q12"), 1u);
}

TEST(QuoteTest, MissingFileShowsNothingAndLowerCaseNameIsFound) {
  TempDir dir;
  TestDoor t;
  ShowQuote(*t.door);
  EXPECT_EQ(t.sent(), "");
  dir.Write("quote.dat", "1\nFound\n");
  t.door->caller.AnsiActive = false;
  t.door->caller.GraphicsMode = false;
  ShowQuote(*t.door);
  EXPECT_EQ(t.sent(), kHeading + "Found\r\n");
}

}  // namespace
}  // namespace kestrel
