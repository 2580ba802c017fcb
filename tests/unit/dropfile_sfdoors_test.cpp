// SFDOORS.DAT read from a fixture built here from its 33 lines, and written back byte for byte.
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

// Line n at index n; blanks around some texts show that every line is stripped.
std::vector<std::string> Fixture() {
  return {"",
          "42",             // 1 UserRecord
          " JANE PUBLIC ",  // 2 UserName
          "SECRET",         // 3 Password
          "JANE",           // 4 FirstName
          "14400",          // 5 speed
          "2",              // 6 ComPort
          "55",             // 7 TimeAllowed
          " 0640 ",         // 8 retained number
          "C:\\SF\\",       // 9 retained
          "TRUE",           // 10 retained; colour
          "100",            // 11 SecurityLevel
          "5",              // 12 Uploads
          "9",              // 13 Downloads
          "60",             // 14 TimeLimit
          "36300",          // 15 LogonSecond
          "99",             // 16 retained number
          "FALSE",          // 17-20 retained
          "FALSE",
          "TRUE",
          "FALSE",
          "TRUE",   // 21 error correction
          "FALSE",  // 22, 23 retained
          "C:\\SF\\UP\\",
          "3",            // 24 NodeNumber
          "250",          // 25 retained number
          "4",            // 26 FilesToday
          "5000",         // 27 DownloadKLimit
          "120",          // 28 DownloadKToday
          "700",          // 29 UploadK
          "900",          // 30 DownloadK
          "555-0100",     // 31 HomePhone
          "SPRINGFIELD",  // 32 City
          "GROUP7"};      // 33 retained
}

const Expect kFixtureFields[] = {
    {&C::DropFileType, "7"},
    {&C::UserRecord, "42"},
    {&C::UserName, "JANE PUBLIC"},
    {&C::Password, "SECRET"},
    {&C::FirstName, "JANE"},
    {&C::BaudRate, "14400"},
    {&C::ComPort, "2"},
    {&C::TimeAllowed, "55"},
    {&C::AnsiActive, "true"},
    {&C::GraphicsMode, "true"},
    {&C::SecurityLevel, "100"},
    {&C::Uploads, "5"},
    {&C::Downloads, "9"},
    {&C::TimeLimit, "60"},
    {&C::LogonSecond, "36300"},
    {&C::LogonTime, "10:5"},
    {&C::ErrorCorrected, "true"},
    {&C::NodeNumber, "3"},
    {&C::FilesToday, "4"},
    {&C::DownloadKLimit, "5000"},
    {&C::DownloadKToday, "120"},
    {&C::UploadK, "700"},
    {&C::DownloadK, "900"},
    {&C::HomePhone, "555-0100"},
    {&C::City, "SPRINGFIELD"},
    // Fixed values; the logon minute is the clock's (14:03), not line 15's.
    {&C::LocalDisplay, "true"},
    {&C::LastCallDate, "12-21-26"},
    {&C::LogonMinute, "843"},
    {&C::TimesOn, "1"},
    {&C::PortSpeed, ""},
    {&C::MinutesUsed, "0"},
    {&C::LastName, ""},
};

const std::pair<int, std::string> kRetained[] = {
    {8, "640"},    {9, "C:\\SF\\"},      {10, "TRUE"}, {16, "99"},
    {17, "FALSE"}, {18, "FALSE"},        {19, "TRUE"}, {20, "FALSE"},
    {22, "FALSE"}, {23, "C:\\SF\\UP\\"}, {25, "250"},  {33, "GROUP7"},
};

constexpr platform::LocalTime kTwoPm{2026, 12, 21, 14, 3, 22};

void AtTwoPm(DropFileRun& run) {
  run.t.clock.Set(kTwoPm);
}

TEST(SfdoorsReadTest, EveryLineOfTheFixture) {
  testing::ExpectFixtureRead(
      "sfdoors.dat", Fixture(), testing::ReadAs<DropFileKind::kSfdoorsDat>, kFixtureFields,
      [](DropFileRun& run) {
        for (const auto& [line, text] : kRetained) {
          EXPECT_EQ(run.rec().Retained.Text(line), text);
        }
        for (int line : {8, 16, 25}) EXPECT_NE(run.rec().Retained.Number(line), 0) << line;
      },
      kTwoPm);
}

struct LineCase {
  int line;
  std::string text;
  Expect expect;
};

TEST(SfdoorsReadTest, TheLinesWithTheirOwnRules) {
  const LineCase cases[] = {
      {15, "32400", {&C::LogonTime, "9:0"}},
      {15, "32400", {&C::LogonMinute, "843"}},
      {15, "0", {&C::LogonTime, "0:0"}},
      {15, "86399", {&C::LogonTime, "23:59"}},
      {15, "", {&C::LogonTime, "0:0"}},
      {5, "0", {&C::BaudRate, "LOCAL"}},
      {5, "", {&C::BaudRate, "LOCAL"}},
      {5, "00", {&C::BaudRate, "LOCAL"}},
      {5, "LOCAL", {&C::BaudRate, "LOCAL"}},
      {5, "2400", {&C::BaudRate, "2400"}},
      {5, "99999999999", {&C::BaudRate, "99999999999"}},
      {10, "true", {&C::AnsiActive, "true"}},
      {10, "True", {&C::GraphicsMode, "true"}},
      {10, "FALSE", {&C::AnsiActive, "false"}},
      {10, "FALSE", {&C::GraphicsMode, "false"}},
      {10, "YES", {&C::AnsiActive, "false"}},
      {21, "true", {&C::ErrorCorrected, "true"}},
      {21, "FALSE", {&C::ErrorCorrected, "false"}},
      {21, "", {&C::ErrorCorrected, "false"}},
  };
  for (const LineCase& c : cases) {
    std::vector<std::string> lines = Fixture();
    lines[c.line] = c.text;
    DropFileRun run("SFDOORS.DAT", testing::CrLf(testing::Numbered(lines)));
    AtTwoPm(run);
    ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kSfdoorsDat>))
        << c.line << " " << c.text << ": " << run.Log();
    EXPECT_EQ(testing::Show(run.rec(), c.expect.field), c.expect.value)
        << "line " << c.line << " \"" << c.text << "\"";
  }
}

// What the door sends back: the fixture with the minutes left and the security level the
// sysop and the clock changed, every line stripped, the retained numbers as numbers.
std::vector<std::string> Expected(int minutes_left, const std::string& level) {
  std::vector<std::string> lines = Fixture();
  lines[2] = "JANE PUBLIC";
  lines[7] = std::to_string(minutes_left);
  lines[8] = "640";
  lines[11] = level;
  return testing::Numbered(lines);
}

struct WriteCase {
  const char* what;
  std::string read;               // the board's file
  void (*change)(CallerRecord&);  // what happens during the run
  std::string written;            // exactly what is written back
};

void Ran(CallerRecord& rec) {
  rec.MinutesLeft = 31;
  rec.SecurityLevel = 101;
}

std::vector<std::string> Without33(std::vector<std::string> lines) {
  lines.pop_back();
  return lines;
}

std::vector<std::string> With(std::vector<std::string> lines, int line, const std::string& text) {
  lines[line - 1] = text;
  return lines;
}

TEST(SfdoorsWriteTest, WritesTheFormatsOwnLinesBackByteForByte) {
  using testing::CrLf;
  using testing::LfText;
  const std::vector<std::string> board = testing::Numbered(Fixture());
  const WriteCase cases[] = {
      {"a remote caller", CrLf(board), Ran, CrLf(Expected(31, "101"))},
      {"LF only, no last line end", LfText(board), Ran, CrLf(Expected(31, "101"))},
      {"no line 33", CrLf(Without33(board)), Ran, CrLf(Without33(Expected(31, "101")))},
      {"a local caller", CrLf(With(board, 5, "0")), Ran, CrLf(With(Expected(31, "101"), 5, "0"))},
      {"no error correction", CrLf(With(board, 21, "false")), Ran,
       CrLf(With(Expected(31, "101"), 21, "FALSE"))},
      {"error correction in lower case", CrLf(With(board, 21, "true")), Ran,
       CrLf(Expected(31, "101"))},
      {"nothing changed", CrLf(board), [](CallerRecord& rec) { rec.MinutesLeft = 55; },
       CrLf(Expected(55, "100"))},
      {"a short file gets every line", CrLf({"42", "JANE PUBLIC"}), Ran,
       CrLf({"42", "JANE PUBLIC", "",  "",  "0", "0", "31", "0", "", "",      "101",
             "0",  "0",           "0", "0", "0", "",  "",   "",  "", "FALSE", "",
             "",   "0",           "0", "0", "0", "0", "0",  "0", "", ""})},
  };
  for (const WriteCase& c : cases) {
    DropFileRun run("sfdoors.dat", c.read);
    ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kSfdoorsDat>)) << c.what << ": " << run.Log();
    c.change(run.rec());
    ASSERT_TRUE(run.Run(testing::WriteBack)) << c.what << ": " << run.Log();
    EXPECT_EQ(run.File(), c.written) << c.what;
    EXPECT_EQ(run.Log(), "") << c.what;
  }
}

TEST(SfdoorsWriteTest, AFailedWriteLeavesTheOriginalAndIsTrapped) {
  const std::string original = testing::LfText(testing::Numbered(Fixture()));
  DropFileRun run("sfdoors.dat", original);
  ASSERT_TRUE(run.Run(testing::ReadAs<DropFileKind::kSfdoorsDat>));
  testing::InChildWithFileLimit(100, [&] { run.Run(testing::WriteBack); });
  EXPECT_EQ(run.File(), original);
  EXPECT_TRUE(run.Trapped(false, 61, 0));
}

TEST(SfdoorsBadInputTest, NumbersTooLargeForTheirFieldAreOverflowAtLocation120) {
  const std::pair<int, std::string> cases[] = {
      {1, "32768"},       {6, "-32769"},      {7, "40000"},        {8, "2147483648"},
      {11, "2147483648"}, {14, "32768"},      {15, "-2147483649"}, {16, "99999999999"},
      {24, "65536"},      {25, "2147483648"}, {30, "2147483648"},
  };
  testing::ExpectOverflowsTrap("sfdoors.dat", Fixture(), cases,
                               testing::ReadAs<DropFileKind::kSfdoorsDat>, 120);
}

TEST(SfdoorsBadInputTest, AMissingFileIsError53AndAnyBytesReadOrTrap) {
  testing::ExpectMissingAndRandomFiles("sfdoors.dat", testing::ReadAs<DropFileKind::kSfdoorsDat>,
                                       testing::WriteBack, 120);
}

}  // namespace
}  // namespace kestrel
