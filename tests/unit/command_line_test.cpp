#include "door/command_line.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  std::string config_path;
  bool local;
  bool fd;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, FindsSwitchesOutsideTheConfigurationPath) {
  const CommandLineCase& c = GetParam();
  CommandLine line = ParseCommandLine(c.args);
  EXPECT_EQ(line.config_path, c.config_path);
  EXPECT_EQ(line.local, c.local);
  EXPECT_EQ(line.board_connection, c.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{
            {"/usr/local/kestrel/door.cfg"}, "/usr/local/kestrel/door.cfg", false, false},
        CommandLineCase{{"/bbs/fdoors/door.cfg", "FD"}, "/bbs/fdoors/door.cfg", false, true},
        CommandLineCase{{"door.cfg", "local"}, "door.cfg", true, false},
        CommandLineCase{{"LOCAL"}, "LOCAL", true, false},
        CommandLineCase{{"/srv/LOCAL/door.cfg", "fd", "/5"}, "/srv/LOCAL/door.cfg", false, true},
        CommandLineCase{{}, "", false, false}));

TEST(CommandLineTest, JoinsArgumentsWithSingleBlanks) {
  CommandLine line = ParseCommandLine({"a.cfg", "FD", "/07"});
  EXPECT_EQ(line.text, "a.cfg FD /07");
  EXPECT_TRUE(line.board_connection);
  EXPECT_EQ(line.irq, "07");
}

TEST(CommandLineTest, TheIrqWordIsTakenAfterItsSlashOrStar) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"door.cfg", "/5"}, "5"},         {{"door.cfg", "local", "/%irq%"}, "%IRQ%"},
      {{"door.cfg", "*%IRQ%"}, "%IRQ%"}, {{"door.cfg", "%IRQ%"}, ""},
      {{"/bbs/door.cfg", "LOCAL"}, ""},  {{"/7"}, "7"},
  };
  for (const auto& [args, irq] : cases) EXPECT_EQ(ParseCommandLine(args).irq, irq) << args[0];
}

TEST(CommandLineTest, DropFileKeepsItsPathAndHidesItFromTheSwitches) {
  const CommandLine line =
      ParseCommandLine({"door.cfg", "FD", "dropfile=/usr/local/BBS/Node 1/door32.sys", "TELNET"});
  EXPECT_EQ(line.config_path, "door.cfg");
  EXPECT_EQ(line.drop_file, "/usr/local/BBS/Node 1/door32.sys");
  EXPECT_FALSE(line.local) << "the path's /usr/local is no switch";
  EXPECT_TRUE(line.board_connection);
  EXPECT_TRUE(line.telnet_server);
  EXPECT_FALSE(ParseCommandLine({"door.cfg", "NOTELNET"}).telnet_server);
  EXPECT_TRUE(ParseCommandLine({"door.cfg", "notelnet"}).no_telnet);
  EXPECT_TRUE(ParseCommandLine({"DROPFILE=x/DOOR.SYS", "door.cfg", "UTF8"}).utf8);
  EXPECT_TRUE(ParseCommandLine({"door.cfg", "nopause"}).no_pause);
  EXPECT_FALSE(ParseCommandLine({"door.cfg", "NOPAUSED"}).no_pause) << "a word of its own";
  EXPECT_EQ(ParseCommandLine({"DROPFILE=x/DOOR.SYS", "door.cfg"}).config_path, "door.cfg");
}

TEST(CommandLineTest, WordsNoSwitchTakesAreKeptAsTypedAndNothingElseIs) {
  const CommandLine line =
      ParseCommandLine({"/srv/odd/door.cfg", "FD", "UFT8", "telnet", "/5", "NOLOCAL",
                        "DROPFILE=/x/door.sys", "Nopaused", "%IRQ%"});
  EXPECT_EQ(line.unknown, (std::vector<std::string>{"UFT8", "Nopaused"}));
  EXPECT_TRUE(ParseCommandLine({"door.cfg"}).unknown.empty()) << "the path is no switch";
  EXPECT_TRUE(ParseCommandLine({"LOCAL", "NOPAUSE"}).unknown.empty());
}

}  // namespace
}  // namespace kestrel
