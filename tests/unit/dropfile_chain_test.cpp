// CHAIN.TXT read from a fixture built here from its 29 lines. The format is never written back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "drop_file_run.h"
#include "dropfile/registry.h"

namespace kestrel {
namespace {

using C = CallerRecord;
using testing::DropFileRun;
using testing::Expect;

// Line n at index n; blanks around the texts show that every line is stripped.
std::vector<std::string> Fixture() {
  return {"",
          " 17 ",              // 1 UserRecord
          "  NeonFox ",        // 2 Alias
          " Jane Q Public  ",  // 3 UserName
          "Jane",              // 4-7 not used
          "1",
          "34",
          "F",
          " 12/20/26 ",  // 8 LastCallDate as the line gives it
          "0",           // 9
          "24",          // 10 PageLength
          "110",         // 11 SecurityLevel
          "0",           // 12, 13
          "1",
          " 1 ",             // 14 colour
          "1",               // 15
          "3660",            // 16 seconds left
          "C:\\BBS\\GEN\\",  // 17-19
          "C:\\BBS\\TEXT\\",
          "C:\\BBS\\LOG\\",
          " 9600 ",       // 20 speed
          "2",            // 21 ComPort
          "Kestrel BBS",  // 22-24
          "The Sysop",
          "36000",
          "1230",  // 25 seconds used
          "512",   // 26 UploadK
          "7",     // 27 Uploads
          "2048",  // 28 DownloadK
          "33"};   // 29 Downloads
}

const Expect kFixtureFields[] = {
    {&C::DropFileType, "5"},
    {&C::UserRecord, "17"},
    {&C::Alias, "NeonFox"},
    {&C::UserName, "Jane Q Public"},
    {&C::LastCallDate, "12/20/26"},
    {&C::PageLength, "24"},
    {&C::SecurityLevel, "110"},
    {&C::GraphicsMode, "true"},
    {&C::TimeAllowed, "61"},
    {&C::BaudRate, "9600"},
    {&C::ComPort, "2"},
    {&C::MinutesUsed, "20"},
    {&C::UploadK, "512"},
    {&C::Uploads, "7"},
    {&C::DownloadK, "2048"},
    {&C::Downloads, "33"},
    {&C::LocalDisplay, "true"},
    {&C::NodeNumber, "1"},
    // Not in the format: left as start-up had them.
    {&C::FirstName, ""},
    {&C::City, ""},
    {&C::PortSpeed, ""},
    {&C::LogonTime, ""},
    {&C::TimesOn, "0"},
    {&C::AnsiActive, "false"},
};

TEST(ChainReadTest, EveryLineOfTheFixture) {
  testing::ExpectFixtureRead("chain.txt", Fixture(), testing::ReadAs<DropFileKind::kChainTxt>,
                             kFixtureFields, [](DropFileRun& run) {
                               for (int line = 1; line <= 29; ++line) {
                                 EXPECT_FALSE(run.rec().Retained.Has(line)) << line;
                               }
                             });
}

struct LineCase {
  int line;
  std::string text;
  Expect expect;
};

TEST(ChainReadTest, TheLinesWithTheirOwnRules) {
  const LineCase cases[] = {
      {16, "3600", {&C::TimeAllowed, "60"}},
      {16, "3599", {&C::TimeAllowed, "59"}},
      {16, "59", {&C::TimeAllowed, "0"}},
      {16, "-61", {&C::TimeAllowed, "-1"}},
      {16, "", {&C::TimeAllowed, "0"}},
      {16, "1966020", {&C::TimeAllowed, "32767"}},
      // The quotient keeps its low 16 bits rather than failing.
      {16, "1966080", {&C::TimeAllowed, "-32768"}},
      {16, "2147483647", {&C::TimeAllowed, "8738"}},
      {25, "3599", {&C::MinutesUsed, "59"}},
      {25, "3932160", {&C::MinutesUsed, "0"}},
      {14, "1", {&C::GraphicsMode, "true"}},
      {14, "10", {&C::GraphicsMode, "true"}},
      {14, "0", {&C::GraphicsMode, "false"}},
      {14, "2", {&C::GraphicsMode, "false"}},
      {14, "", {&C::GraphicsMode, "false"}},
      {20, "KB", {&C::BaudRate, "LOCAL"}},
      {20, "LOCAL KB", {&C::BaudRate, "LOCAL"}},
      {20, "kb", {&C::BaudRate, "kb"}},
      {20, "14400", {&C::BaudRate, "14400"}},
      {20, "", {&C::BaudRate, ""}},
      {21, "0", {&C::ComPort, "0"}},
      {11, "2147483647", {&C::SecurityLevel, "2147483647"}},
      {1, "32767", {&C::UserRecord, "32767"}},
  };
  for (const LineCase& c : cases) {
    std::vector<std::string> lines = Fixture();
    lines[c.line] = c.text;
    DropFileRun run("CHAIN.TXT", testing::CrLf(testing::Numbered(lines)));
    ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kChainTxt>))
        << c.line << " " << c.text << ": " << run.Log();
    EXPECT_EQ(testing::Show(run.rec(), c.expect.field), c.expect.value)
        << "line " << c.line << " \"" << c.text << "\"";
  }
}

TEST(ChainReadTest, AShortFileLeavesTheMissingLinesEmpty) {
  const std::vector<std::string> lines = Fixture();
  DropFileRun run("chain.txt", testing::LfText({lines.begin() + 1, lines.begin() + 4}));
  ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kChainTxt>)) << run.Log();
  const Expect expected[] = {{&C::UserName, "Jane Q Public"}, {&C::SecurityLevel, "0"},
                             {&C::TimeAllowed, "0"},          {&C::BaudRate, ""},
                             {&C::GraphicsMode, "false"},     {&C::NodeNumber, "1"}};
  for (const Expect& e : expected) EXPECT_EQ(testing::Show(run.rec(), e.field), e.value);
}

TEST(ChainBadInputTest, NumbersTooLargeForTheirFieldAreOverflowAtLocation130) {
  const std::pair<int, std::string> cases[] = {
      {1, "32768"},  {10, "-32769"},      {11, "2147483648"}, {16, "2147483648"},
      {21, "99999"}, {25, "-2147483649"}, {29, "2147483648"}, {26, "99999999999999999999"}};
  testing::ExpectOverflowsTrap("chain.txt", Fixture(), cases,
                               testing::ReadAs<DropFileKind::kChainTxt>, 130);
}

TEST(ChainBadInputTest, AMissingFileIsError53AndAnyBytesReadOrTrap) {
  testing::ExpectMissingAndRandomFiles("chain.txt", testing::ReadAs<DropFileKind::kChainTxt>,
                                       nullptr, 130);
}

}  // namespace
}  // namespace kestrel
