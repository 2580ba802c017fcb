// TRIBBS.SYS read from a fixture built here from its 18 lines, and written back byte for byte.
// Its lines are taken as read, so the fixture's trailing blanks must survive both ways.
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

// Line n at index n.
std::vector<std::string> Fixture() {
  // Index 0 holds an empty filler, so a case's line number indexes this vector directly.
  // testing::Numbered drops the filler, and from then on line n sits at index n - 1.
  return {"",
          " 7",                 // 1 UserRecord
          "Jane Public  ",      // 2 UserName as read
          " pass ",             // 3 Password as read
          "50",                 // 4 SecurityLevel
          " Y ",                // 5 ExpertMode, stripped
          "Y ",                 // 6 ANSI, stripped
          "45",                 // 7 TimeAllowed
          "555-0100 ",          // 8 HomePhone as read
          "Springfield, IL  ",  // 9 City as read
          "01/31/70 ",          // 10 Birthdate as read
          "2",                  // 11 NodeNumber
          "1",                  // 12 ComPort
          "38400 ",             // 13 BaudRate as read
          "115200",             // 14 PortSpeed as read
          " Kestrel BBS ",      // 15 retained as read
          " Y",                 // 16 error correction, stripped
          "ANSI ",              // 17 retained as read
          "  The Sysop  "};     // 18 SysopName, stripped
}

// FirstName is the part of UserName before its first blank, so "Jane Public  " gives "Jane". The
// file has no line for the logon time, which comes from the clock passed to the test: 14:03 is 14
// * 60 + 3 = 843 minutes.
const Expect kFixtureFields[] = {
    {&C::DropFileType, "10"},
    {&C::UserRecord, "7"},
    {&C::UserName, "Jane Public  "},
    {&C::FirstName, "Jane"},
    {&C::Password, " pass "},
    {&C::SecurityLevel, "50"},
    {&C::ExpertMode, "Y"},
    {&C::AnsiActive, "true"},
    {&C::TimeAllowed, "45"},
    {&C::HomePhone, "555-0100 "},
    {&C::City, "Springfield, IL  "},
    {&C::Birthdate, "01/31/70 "},
    {&C::NodeNumber, "2"},
    {&C::ComPort, "1"},
    {&C::BaudRate, "38400 "},
    {&C::PortSpeed, "115200"},
    {&C::ErrorCorrected, "true"},
    {&C::SysopName, "The Sysop"},
    // Fixed values.
    {&C::LocalDisplay, "true"},
    {&C::LogonTime, "14:03"},
    {&C::LogonMinute, "843"},
    {&C::TimesOn, "1"},
    {&C::LastCallDate, "01-01-80"},
    {&C::GraphicsMode, "false"},
};

TEST(TribbsReadTest, EveryLineOfTheFixtureAsRead) {
  testing::ExpectFixtureRead(
      "tribbs.sys", Fixture(), testing::ReadAs<DropFileKind::kTribbsSys>, kFixtureFields,
      [](DropFileRun& run) {
        EXPECT_EQ(run.rec().Retained.Text(15), " Kestrel BBS ");
        EXPECT_EQ(run.rec().Retained.Text(17), "ANSI ");
      },
      platform::LocalTime{2026, 12, 21, 14, 3, 22});
}

// One or more changes to the fixture, by line number, and the single field they should decide.
struct LinesCase {
  std::vector<std::pair<int, std::string>> lines;
  Expect expect;
};

TEST(TribbsReadTest, TheLinesWithTheirOwnRules) {
  const LinesCase cases[] = {
      {{{13, "0"}}, {&C::BaudRate, "LOCAL"}},
      {{{13, "0"}, {14, "0"}}, {&C::PortSpeed, "LOCAL"}},
      {{{13, "2400"}, {14, "0"}}, {&C::PortSpeed, "2400"}},
      {{{13, "2400 "}, {14, "0"}}, {&C::PortSpeed, "2400 "}},
      {{{13, "0 "}}, {&C::BaudRate, "0 "}},  // only the exact text "0" is local
      {{{14, ""}}, {&C::PortSpeed, ""}},
      {{{2, "SYSOP"}}, {&C::FirstName, ""}},
      {{{2, " Jane"}}, {&C::FirstName, ""}},
      {{{6, "N"}}, {&C::AnsiActive, "false"}},
      {{{6, "y"}}, {&C::AnsiActive, "false"}},
      {{{6, ""}}, {&C::AnsiActive, "false"}},
      {{{16, "N"}}, {&C::ErrorCorrected, "false"}},
      {{{16, "YES"}}, {&C::ErrorCorrected, "false"}},
      {{{1, "  12  "}}, {&C::UserRecord, "12"}},
      {{{4, " 2147483647 "}}, {&C::SecurityLevel, "2147483647"}},
  };
  for (const LinesCase& c : cases) {
    // Each case starts from a fresh fixture, so no change carries over into the next one.
    std::vector<std::string> lines = Fixture();
    for (const auto& [line, text] : c.lines) lines[line] = text;
    DropFileRun run("TRIBBS.SYS", testing::CrLf(testing::Numbered(lines)));
    ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kTribbsSys>)) << run.Log();
    EXPECT_EQ(testing::Show(run.rec(), c.expect.field), c.expect.value)
        << "line " << c.lines[0].first << " \"" << c.lines[0].second << "\"";
  }
}

// What the door sends back for the fixture after the run: the lines as read, except the minutes
// left, the security level and ANSI (the terminal did not answer), and the stripped lines.
std::vector<std::string> Expected() {
  std::vector<std::string> lines = testing::Numbered(Fixture());
  lines[0] = "7";
  lines[3] = "51";
  lines[4] = "Y";
  lines[5] = "N";
  lines[6] = "30";
  lines[15] = "Y";
  lines[17] = "The Sysop";
  return lines;
}

// Both lists give line numbers as the format counts them, from 1. The read changes index Fixture()
// directly, while the written ones need one subtracted because Expected() has no filler.
struct WriteCase {
  const char* what;
  std::vector<std::pair<int, std::string>> read_lines;     // changes to the fixture
  std::vector<std::pair<int, std::string>> written_lines;  // changes to Expected()
};

TEST(TribbsWriteTest, WritesTheFormatsOwnLinesBackByteForByte) {
  const WriteCase cases[] = {
      {"a remote caller", {}, {}},
      {"a local caller", {{13, "0"}, {14, "0"}}, {{13, "0"}, {14, "0"}}},
      {"a local caller with a port speed", {{13, "0"}, {14, "38400"}}, {{13, "0"}, {14, "38400"}}},
      {"no error correction", {{16, "N "}}, {{16, "N"}}},
  };
  // Whichever line ends the board used, the file is written with CR LF, so both rounds compare
  // against the same expected bytes.
  for (const bool lf_only : {false, true}) {
    for (const WriteCase& c : cases) {
      std::vector<std::string> read = Fixture();
      for (const auto& [line, text] : c.read_lines) read[line] = text;
      std::vector<std::string> written = Expected();
      for (const auto& [line, text] : c.written_lines) written[line - 1] = text;
      const std::vector<std::string> board = testing::Numbered(read);
      DropFileRun run("tribbs.sys", lf_only ? testing::LfText(board) : testing::CrLf(board));
      ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kTribbsSys>))
          << c.what << ": " << run.Log();
      // These differ from the fixture's 45 minutes, level 50 and ANSI "Y", so a write that merely
      // copied the lines it had read would fail.
      run.rec().MinutesLeft = 30;
      run.rec().SecurityLevel = 51;
      run.rec().AnsiActive = false;
      ASSERT_TRUE(run.Run(testing::WriteBack)) << c.what << ": " << run.Log();
      EXPECT_EQ(run.File(), testing::CrLf(written)) << c.what << (lf_only ? ", LF only" : "");
    }
  }
}

TEST(TribbsWriteTest, AShortFileIsWrittenBackWithEighteenLines) {
  DropFileRun run("tribbs.sys", "3\nJohn");
  ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kTribbsSys>)) << run.Log();
  run.rec().MinutesLeft = 9;
  ASSERT_TRUE(run.Run(testing::WriteBack)) << run.Log();
  EXPECT_EQ(run.File(), testing::CrLf({"3", "John", "", "0", "", "N", "9", "", "", "", "0", "0", "",
                                       "", "", "N", "", ""}));
}

TEST(TribbsWriteTest, AFailedWriteLeavesTheOriginalAndIsTrapped) {
  const std::string original = testing::CrLf(testing::Numbered(Fixture()));
  DropFileRun run("tribbs.sys", original);
  ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kTribbsSys>));
  // The write runs in a child so that the limit does not stay on the test process. With its line
  // ends the text to be written comes to 139 bytes, above the 100 given here, and the failure is
  // expected as error 61.
  testing::InChildWithFileLimit(100, [&] { run.Run(testing::WriteBack); });
  EXPECT_EQ(run.File(), original);
  EXPECT_TRUE(run.Trapped(false, 61, 0));
}

TEST(TribbsBadInputTest, NumbersTooLargeForTheirFieldAreOverflowAtLocation73) {
  const std::pair<int, std::string> cases[] = {
      {1, "32768"}, {4, "2147483648"}, {7, " 40000 "}, {11, "-32769"}, {12, "99999"}};
  testing::ExpectOverflowsTrap("tribbs.sys", Fixture(), cases,
                               testing::ReadAs<DropFileKind::kTribbsSys>, 73);
}

TEST(TribbsBadInputTest, AMissingFileIsError53AndAnyBytesReadOrTrap) {
  testing::ExpectMissingAndRandomFiles("tribbs.sys", testing::ReadAs<DropFileKind::kTribbsSys>,
                                       testing::WriteBack, 73);
}

}  // namespace
}  // namespace kestrel
