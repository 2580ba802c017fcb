// GTUSER.BBS: one line of blank-separated fields, built here field by field. The format is
// never written back; the port and node come from the configuration and stay as it set them.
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

// The fields of a line, in order; the line joins them with one blank.
struct Line {
  std::string level = "A", first = "John", last = "Doe", unused = "x", speed = "2400,19200",
              ansi = "ANSI", date = "12-20-26", limit_a = "60", limit_b = "90", rest = "x 09:30";
  std::string Text() const {
    return level + " " + first + " " + last + " " + unused + " " + speed + " " + ansi + " " + date +
           " " + limit_a + " " + limit_b + " " + rest;
  }
};

// Read at 10:00 with the configuration's port 3 and node 4.
struct GtuserRun : DropFileRun {
  explicit GtuserRun(const std::string& bytes) : DropFileRun("gtuser.bbs", bytes) {
    t.clock.Set({2026, 12, 21, 10, 0, 0});
    rec().ComPort = 3;
    rec().NodeNumber = 4;
    ran = DropFileRun::Run(testing::ReadAs<DropFileKind::kGtuserBbs>);
  }
  bool ran;
};

TEST(GtuserReadTest, EveryFieldOfTheLine) {
  // 30 minutes after the logon at 09:30, of the smaller limit of 60.
  const Expect expected[] = {
      {&C::DropFileType, "9"},
      {&C::SecurityLevel, "52"},
      {&C::FirstName, "John"},
      {&C::LastName, "Doe"},
      {&C::UserName, "John Doe"},
      {&C::PortSpeed, "2400"},
      {&C::BaudRate, "19200"},
      {&C::GraphicsMode, "true"},
      {&C::LastCallDate, "12-20-26"},
      {&C::LogonTime, "09:30"},
      {&C::LogonMinute, "570"},
      {&C::TimeAllowed, "30"},
      {&C::LocalDisplay, "true"},
      {&C::ComPort, "3"},
      {&C::NodeNumber, "4"},
      {&C::City, ""},
      {&C::TimesOn, "0"},
      {&C::AnsiActive, "false"},
  };
  for (const char* end : {"\r\n", "\n", "", "  \r\n"}) {
    GtuserRun run("  " + Line{}.Text() + end);
    ASSERT_TRUE(run.ran) << run.Log();
    for (const Expect& e : expected) {
      EXPECT_EQ(testing::Show(run.rec(), e.field), e.value) << e.value;
    }
  }
}

struct LineCase {
  const char* what;
  Line line;
  Expect expect;
};

Line With(std::string Line::*field, const std::string& text) {
  Line line;
  line.*field = text;
  return line;
}

TEST(GtuserReadTest, TheFieldsWithTheirOwnRules) {
  using L = Line;
  const LineCase cases[] = {
      {"level 0", With(&L::level, "0"), {&C::SecurityLevel, "62"}},
      {"level 9", With(&L::level, "9"), {&C::SecurityLevel, "53"}},
      {"level Z", With(&L::level, "Z"), {&C::SecurityLevel, "27"}},
      {"level a", With(&L::level, "a"), {&C::SecurityLevel, "26"}},
      {"level z", With(&L::level, "z"), {&C::SecurityLevel, "1"}},
      {"level #", With(&L::level, "#"), {&C::SecurityLevel, "63"}},
      {"level byte 0xC8", With(&L::level, "\xc8"), {&C::SecurityLevel, "63"}},
      {"last name ;", With(&L::last, ";"), {&C::LastName, " "}},
      {"last name ;", With(&L::last, ";"), {&C::UserName, "John  "}},
      {"speed without a comma", With(&L::speed, "9600"), {&C::BaudRate, "9600"}},
      {"speed without a comma", With(&L::speed, "9600"), {&C::PortSpeed, ""}},
      {"speed with a comma", With(&L::speed, "38400,14400"), {&C::PortSpeed, "38400"}},
      {"speed with two commas", With(&L::speed, "38400,14400,x"), {&C::BaudRate, "14400,x"}},
      {"LOCAL speed", With(&L::speed, "LOCAL"), {&C::BaudRate, "LOCAL"}},
      {"LOCAL after a comma", With(&L::speed, "38400,LOCAL"), {&C::BaudRate, "LOCAL"}},
      {"LOCAL after a comma", With(&L::speed, "38400,LOCAL"), {&C::PortSpeed, "38400"}},
      {"LOCAL inside", With(&L::speed, "xLOCALx"), {&C::BaudRate, "LOCAL"}},
      {"Local is not LOCAL", With(&L::speed, "Local"), {&C::BaudRate, "Local"}},
      {"no ANSI", With(&L::ansi, "ASCII"), {&C::GraphicsMode, "false"}},
      {"ansi in lower case", With(&L::ansi, "ansi"), {&C::GraphicsMode, "false"}},
      // b7 is looked for from b6 + 2, so a second blank before the date is passed over.
      {"two blanks before the date", With(&L::ansi, "ANSI "), {&C::LastCallDate, "12-20-26"}},
      {"the smaller limit first", With(&L::limit_b, "45"), {&C::TimeAllowed, "15"}},
      // A call that began before midnight: elapsed -830 minutes.
      {"logon after now", With(&L::rest, "x 23:50"), {&C::TimeAllowed, "890"}},
      {"logon now", With(&L::rest, "10:00"), {&C::TimeAllowed, "60"}},
      {"logon time only", With(&L::rest, "x 09:30"), {&C::LogonMinute, "570"}},
      {"more fields after b9", With(&L::rest, "a b c 09:00"), {&C::TimeAllowed, "0"}},
  };
  for (const LineCase& c : cases) {
    GtuserRun run(c.line.Text() + "\r\n");
    ASSERT_TRUE(run.ran) << c.what << ": " << run.Log();
    EXPECT_EQ(testing::Show(run.rec(), c.expect.field), c.expect.value) << c.what;
  }
}

TEST(GtuserBadInputTest, EmptyFilesAndTooFewBlanksEndInTheTrapAtLocation45) {
  Line no_ninth_blank;
  no_ninth_blank.rest = "";
  Line too_long = With(&Line::limit_a, "32767");  // and a logon before midnight
  too_long.limit_b = "32767";
  too_long.rest = "x 23:50";
  const std::string full = Line{}.Text();
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"an empty file", "", 62},
      {"one empty line", "\r\n", 5},
      {"only blanks", "      \r\n", 5},
      {"no blank at all", "AJohnDoe\r\n", 5},
      {"three fields", "A John Doe\r\n", 5},
      {"no blank after limit B", no_ninth_blank.Text() + "\r\n", 5},
      {"limit A too large", With(&Line::limit_a, "32768").Text(), 6},
      {"limit B too large", With(&Line::limit_b, "-40000").Text(), 6},
      {"time allowed too large", too_long.Text(), 6},
  };
  for (const Case& c : cases) {
    GtuserRun run(c.bytes);
    EXPECT_TRUE(run.Trapped(run.ran, c.error, 45)) << c.what;
  }
  // Every line cut short of the full one: read, or trapped at 45, never a cut outside it.
  for (size_t length = 0; length <= full.size(); ++length) {
    GtuserRun run(full.substr(0, length));
    if (!run.ran) {
      EXPECT_TRUE(run.Trapped(false, length == 0 ? 62 : 5, 45)) << length;
    }
  }
}

TEST(GtuserBadInputTest, AMissingFileIsError53AndAnyBytesReadOrTrap) {
  DropFileRun missing("other.bbs", "");
  missing.rec().DropFilePath = missing.dir.path() + "/GTUSER.BBS";
  EXPECT_TRUE(missing.Trapped(missing.Run(testing::ReadAs<DropFileKind::kGtuserBbs>), 53, 45));

  std::mt19937 random(45);
  for (int round = 0; round < 300; ++round) {
    // Half the rounds a line of random words with enough blanks, so the fields get read too.
    std::string bytes = testing::RandomDropFile(random);
    if (round % 2 == 0) {
      std::erase(bytes, '\n');
      for (int blank = 0; blank < 12; ++blank) {
        bytes.insert(random() % (bytes.size() + 1), random() % 3 == 0 ? "  " : " ");
      }
    }
    GtuserRun run(bytes);
    if (run.ran) continue;
    EXPECT_TRUE(run.Trapped(false, 5, 45) || run.Trapped(false, 6, 45) ||
                run.Trapped(false, 62, 45))
        << round;
  }
}

}  // namespace
}  // namespace kestrel
